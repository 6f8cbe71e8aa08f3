"""A Modbus RTU slave for end-to-end tests: Debian's pymodbus 3.0 serial server.

usage: pymodbus_slave.py PORT VALUES   (VALUES: holding registers from address 0, comma-separated)
Prints "serving" once set up, then "read ADDRESS COUNT" for every register read it answers.
"""
import sys
from pymodbus.server import StartSerialServer
from pymodbus.datastore import ModbusSlaveContext, ModbusServerContext, ModbusSequentialDataBlock
from pymodbus.transaction import ModbusRtuFramer

class CountingBlock(ModbusSequentialDataBlock):
    def getValues(self, address, count=1):
        print(f"read {address} {count}", flush=True)
        return super().getValues(address, count)

port = sys.argv[1]
values = [int(v) for v in sys.argv[2].split(",")]
block = CountingBlock(0, values + [0] * 100)
store = ModbusSlaveContext(hr=block, ir=block, zero_mode=True)
context = ModbusServerContext(slaves={1: store}, single=False)
print("serving", flush=True)
StartSerialServer(context=context, framer=ModbusRtuFramer, port=port, baudrate=19200)
