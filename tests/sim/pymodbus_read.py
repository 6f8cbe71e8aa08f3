"""An independent Modbus master (pymodbus 3.0) reads rx4480k-sim through its pty link."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from simproc import Checks, Sim  # noqa: E402

try:
    import logging

    import pymodbus  # noqa: F401
    from pymodbus.client import ModbusSerialClient
    from pymodbus.transaction import ModbusRtuFramer
except ImportError as error:
    sys.exit(f"pymodbus is missing for {sys.executable} ({error}); "
             "install Debian's python3-pymodbus (scripts/deps does) and run with /usr/bin/python3")

logging.getLogger("pymodbus").setLevel(logging.CRITICAL)

NO_READING = 65535
ABSENT = 11
BELOW_ZERO = 7


def decode(value):
    """The tool's rule: hundredths, above 20000 meaning value - 65536."""
    return (value - 65536 if value > 20000 else value) / 100


def expected(full, start, count):
    """The documented map: register r of a read from start s is value 2*(max(s,1)-1) + r."""
    first = 2 * (max(start, 1) - 1)
    return [full[first + r] if first + r < 24 else NO_READING for r in range(count)]


def client_for(link):
    return ModbusSerialClient(port=link, framer=ModbusRtuFramer, baudrate=19200, timeout=1,
                              retries=0)


def registers(response):
    assert not response.isError(), f"error response {response}"
    return list(response.registers)


def main():
    exe = sys.argv[1]
    checks = Checks()
    with tempfile.TemporaryDirectory() as folder:
        # The port comes from comm.set as the tool wrote it.
        with open(os.path.join(folder, "comm.set"), "wb") as f:
            f.write(b"7,19200\r\n")
        with Sim(exe, ["--dir", folder, "--frozen"]) as sim:
            sim.wait_ready()
            link = os.path.join(folder, "ports", "com7")

            def linked():
                assert sim.link == link, sim.link
                assert os.path.realpath(link) == sim.device, (os.path.realpath(link), sim.device)

            checks.run("link from comm.set's port", linked)
            client = client_for(link)
            assert client.connect(), "cannot open the link"
            full = []

            def whole_map():
                full.extend(registers(client.read_holding_registers(0, 24, slave=1)))
                assert len(full) == 24, full
                assert full[2 * (ABSENT - 1)] == NO_READING and full[2 * (ABSENT - 1) + 1] == NO_READING
                for ch in range(1, 13):
                    if ch == ABSENT:
                        continue
                    t, h = decode(full[2 * (ch - 1)]), decode(full[2 * (ch - 1) + 1])
                    if ch == BELOW_ZERO:
                        assert -10 < t < 0, (ch, t)
                    else:
                        assert 15 <= t <= 35, (ch, t)
                    assert 30 <= h <= 90, (ch, h)
                assert NO_READING not in full[:20] + full[22:], full

            checks.run("holding registers 0..23: twelve channels", whole_map)

            def windows(read):
                for start, count in [(0, 24), (1, 24), (0, 1), (2, 2), (5, 4), (7, 1), (10, 6),
                                     (12, 3), (13, 2), (1, 125), (200, 3)]:
                    got = registers(read(start, count, slave=1))
                    assert got == expected(full, start, count), (start, count, got)

            checks.run("holding register windows", windows, client.read_holding_registers)
            checks.run("input register windows", windows, client.read_input_registers)

            def exception(call, code):
                response = call()
                assert response.isError(), response
                assert getattr(response, "exception_code", None) == code, response

            checks.run("count 0: illegal data value", exception,
                       lambda: client.read_holding_registers(0, 0, slave=1), 3)
            checks.run("count 126: illegal data value", exception,
                       lambda: client.read_input_registers(0, 126, slave=1), 3)
            checks.run("write register: illegal function", exception,
                       lambda: client.write_register(0, 5, slave=1), 1)
            checks.run("read coils: illegal function", exception,
                       lambda: client.read_coils(0, 8, slave=1), 1)

            def other_station():
                response = client.read_holding_registers(0, 2, slave=2)
                assert response.isError() and not hasattr(response, "exception_code"), response
                # The line stays usable for our station afterwards.
                assert registers(client.read_holding_registers(0, 24, slave=1)) == full

            checks.run("other station: no answer", other_station)

            def reopen():
                client.close()
                again = client_for(link)
                assert again.connect()
                try:
                    assert registers(again.read_holding_registers(1, 24, slave=1)) == full
                finally:
                    again.close()

            checks.run("answers after the port is closed and reopened", reopen)

            def stops():
                assert sim.stop() == 0
                assert not os.path.lexists(link), "link left behind"

            checks.run("SIGTERM ends it and removes the link", stops)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
