"""A gateway for end-to-end tests: Debian's pymodbus 3.0 TCP server, as Modbus TCP (its
default socket framer) or as RTU frames over TCP (a transparent gateway).

usage: pymodbus_tcp.py tcp|rtu+tcp PORT STATIONS VALUES
  STATIONS: unit ids served, comma-separated; VALUES: holding (and input) registers from
  address 0, comma-separated. Listens on 127.0.0.1:PORT.
"""
import asyncio
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusTcpServer
from pymodbus.transaction import ModbusRtuFramer, ModbusSocketFramer

framing, port = sys.argv[1], int(sys.argv[2])
stations = [int(s) for s in sys.argv[3].split(",")]
values = [int(v) for v in sys.argv[4].split(",")]


def store(offset):
    # Each station its own values, so that a reply given to the wrong request shows.
    block = ModbusSequentialDataBlock(0, [(v + offset) % 65536 for v in values] + [0] * 100)
    return ModbusSlaveContext(hr=block, ir=block, zero_mode=True)


context = ModbusServerContext(slaves={s: store(s - stations[0]) for s in stations}, single=False)
framer = ModbusRtuFramer if framing == "rtu+tcp" else ModbusSocketFramer


async def serve():
    """Says "serving" once the socket listens: a port that another program took meanwhile
    ends this one rather than letting a test talk to that program."""
    # Restarted on its port while the connection it had waits out TIME_WAIT.
    server = ModbusTcpServer(context, framer, address=("127.0.0.1", port),
                             allow_reuse_address=True)
    running = asyncio.ensure_future(server.serve_forever())
    await asyncio.wait({running, server.serving}, return_when=asyncio.FIRST_COMPLETED)
    if running.done():
        running.result()  # the listen failed: its error
    print("serving", flush=True)
    await running


asyncio.run(serve())
