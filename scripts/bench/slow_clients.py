#!/usr/bin/env python3
"""Slow clients for the web server benchmark: CONNECTIONS connections to
127.0.0.1:PORT that each send a request head a byte at a time, one byte
every INTERVAL seconds, and never finish it. A connection the server closes
is opened again, so the load stays the same. Stops by itself after SECONDS.

    slow_clients.py PORT CONNECTIONS SECONDS [INTERVAL]

Prints, at the end, how many connections were opened and how many the
server closed.
"""
import asyncio
import random
import sys

HEAD = b"GET /index.html HTTP/1.1\r\nHost: localhost\r\nUser-Agent: slow\r\n" + b"X-Slow: " + b"a" * 100000


async def dribble(port, interval, deadline, counts):
    loop = asyncio.get_running_loop()
    while loop.time() < deadline:
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
        except OSError:
            await asyncio.sleep(0.2)
            continue
        counts["opened"] += 1
        try:
            await asyncio.sleep(random.uniform(0, interval))
            for byte in HEAD:
                if loop.time() >= deadline:
                    break
                writer.write(bytes((byte,)))
                await asyncio.sleep(interval)
                # The transport reads on its own: the end of input means
                # the server let go.
                if reader.at_eof() or writer.is_closing():
                    counts["closed"] += 1
                    break
        except OSError:
            counts["closed"] += 1
        finally:
            writer.close()


async def main():
    port, connections, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    interval = float(sys.argv[4]) if len(sys.argv) > 4 else 1.0
    loop = asyncio.get_running_loop()
    deadline = loop.time() + seconds
    counts = {"opened": 0, "closed": 0}
    tasks = []
    for _ in range(connections):
        tasks.append(asyncio.create_task(dribble(port, interval, deadline, counts)))
        await asyncio.sleep(0.001)
    await asyncio.gather(*tasks)
    print(f"slow clients: {counts['opened']} connections opened, {counts['closed']} closed by the server")


if __name__ == "__main__":
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    asyncio.run(main())
