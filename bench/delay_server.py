#!/usr/bin/env python3
"""Serves a folder over HTTP/1.1 on 127.0.0.1, holding every answer back by a fixed delay.

The delay stands for a CDN's round trip, so that clients are measured on how well they keep
many requests in flight rather than on raw loopback speed. Connections stay open between
requests; files are read once and kept in memory. Writes the port it listens on to
--port-file once it accepts connections.
"""

import argparse
import asyncio
import os
import socket
import urllib.parse

TYPES = {
    ".m3u8": "application/vnd.apple.mpegurl",
    ".ts": "video/mp2t",
    ".key": "application/octet-stream",
}


class Files:
    def __init__(self, root):
        self.root = os.path.realpath(root)
        self.cache = {}

    def get(self, target):
        path = urllib.parse.unquote(urllib.parse.urlsplit(target).path)
        if path in self.cache:
            return self.cache[path]
        full = os.path.realpath(os.path.join(self.root, path.lstrip("/")))
        body = None
        # Nothing outside the served folder.
        if full.startswith(self.root + os.sep) and os.path.isfile(full):
            with open(full, "rb") as f:
                body = f.read()
        self.cache[path] = body
        return body


async def serve(reader, writer, files, delay):
    writer.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    try:
        while True:
            head = await reader.readuntil(b"\r\n\r\n")
            lines = head.decode("latin-1").split("\r\n")
            parts = lines[0].split(" ")
            if len(parts) != 3:
                break
            method, target, version = parts
            headers = {}
            for line in lines[1:]:
                name, _, value = line.partition(":")
                headers[name.strip().lower()] = value.strip()
            length = int(headers.get("content-length", "0") or 0)
            if length:
                await reader.readexactly(length)
            close = headers.get("connection", "").lower() == "close" or version == "HTTP/1.0"
            await asyncio.sleep(delay)
            body = files.get(target) if method in ("GET", "HEAD") else None
            if body is None:
                status, body, kind = "404 Not Found", b"not found\n", "text/plain"
            else:
                status = "200 OK"
                kind = TYPES.get(os.path.splitext(urllib.parse.urlsplit(target).path)[1],
                                 "application/octet-stream")
            answer = (f"HTTP/1.1 {status}\r\nContent-Type: {kind}\r\n"
                    f"Content-Length: {len(body)}\r\n"
                    f"Connection: {'close' if close else 'keep-alive'}\r\n\r\n").encode("latin-1")
            # One write: a header block sent alone would hold the body back behind the client's
            # delayed acknowledgement wherever Nagle's algorithm is on.
            writer.write(answer + body if method != "HEAD" else answer)
            await writer.drain()
            if close:
                break
    except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError):
        pass
    finally:
        writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--delay-ms", type=float, default=20)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    files = Files(args.root)
    delay = args.delay_ms / 1000
    server = await asyncio.start_server(
        lambda r, w: serve(r, w, files, delay), "127.0.0.1", 0, backlog=256)
    port = server.sockets[0].getsockname()[1]
    with open(args.port_file + ".tmp", "w") as f:
        f.write(f"{port}\n")
    os.replace(args.port_file + ".tmp", args.port_file)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
