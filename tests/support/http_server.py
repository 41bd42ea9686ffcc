#!/usr/bin/env python3
"""Local HTTP(S) server for the tests, on 127.0.0.1 only.

Serves static files from --root and scripted answers per path, counts the requests per path
and the connections it accepts, keeps the paths in the order their requests came, measures the
most requests in flight at once, and keeps HTTP/1.1 connections alive. A second listener, the
control port, lets a test script answers and read the counts without touching those counts.

Static files answer a single byte range ("Range: bytes=a-b", "bytes=a-" or "bytes=-n") with
206, Content-Range "bytes first-last/size" and the length of that part; a range that starts
past the end (or asks for no byte) with 416 and "Content-Range: bytes */size". Without a Range
header, or with one that is not a single byte range, they answer 200 with the whole file.

With --socks it also runs a SOCKS5 proxy (RFC 1928: no authentication, CONNECT only) that
carries every connection to 127.0.0.1 at the port asked for, whatever host name or address
was asked (so made-up names work and nothing leaves the machine), and counts them.

On start it prints "READY <port> <control port>" on standard output, with " <socks port>"
after it when --socks is given. It exits when its
standard input closes (the test that started it is gone) or on SIGTERM.

Control requests (any HTTP client, one request per connection):
  PUT  /script?path=P   body: JSON list of steps; the n-th request to P (counting from 0)
                        gets step min(n, len - 1). An empty list removes the script.
                        A step {"live": L} answers a live media playlist: of the items
                        L["items"] (each {"uri", "duration", "key": a whole #EXT-X-KEY line
                        or "", "discontinuity": bool}), L["initial"] are published when the
                        script is put and one more every L["period"] seconds; the answer
                        lists the last L["window"] published ones with their media sequence
                        number, and #EXT-X-ENDLIST once all are published when L["end"].
  GET  /count?path=P    requests received for P since the last reset
  GET  /connections     connections accepted on the data port since the last reset
  GET  /socks           connections the SOCKS5 proxy carried since the last reset
  GET  /last?path=P     the last request to P as received: request line, headers, body
  GET  /order           the paths of the requests since the last reset, one a line, in the
                        order they came
  GET  /max-in-flight   the most requests in flight at once since the last reset (of either
                        kind)
  POST /reset-in-flight forgets that most, keeping the requests in flight now
  POST /reset           forgets scripts, counts, recorded requests and the most in flight

A request is in flight from when it is read to just before the last write of its answer (the
body's last bytes, or the header block when there is no body): a client cannot have the whole
answer, and so cannot be sending its next request, while the server still counts it.

A step is an object with any of:
  status      status code (200, or 302 with redirect)
  body        body text (UTF-8), or body_hex: body bytes in hex
  headers     list of [name, value] pairs
  redirect    value of a Location header
  delay       seconds to wait before answering
  body_delay  seconds to wait between the header block and the body
  truncate    send only this many body bytes after announcing the whole length, then close
  reset       abort the connection (TCP reset) without answering
  no_length   send no Content-Length and end the body by closing the connection
  close       close the connection after the answer
"""

import argparse
import http.server
import json
import os
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse


class State:
    def __init__(self, root):
        self.root = os.path.realpath(root) if root else None
        self.lock = threading.Lock()
        self.scripts = {}
        self.counts = {}
        self.last = {}
        self.connections = 0
        self.required = []
        self.socks = 0
        self.order = []
        self.in_flight = 0
        self.max_in_flight = 0

    def reset(self):
        with self.lock:
            self.scripts.clear()
            self.counts.clear()
            self.last.clear()
            self.connections = 0
            self.order.clear()
            self.max_in_flight = self.in_flight

    def reset_in_flight(self):
        with self.lock:
            self.max_in_flight = self.in_flight

    def leave(self):
        with self.lock:
            self.in_flight -= 1

    def record(self, path, raw):
        """Counts the request as received and in flight, and returns the step that answers
        it, or None."""
        with self.lock:
            n = self.counts.get(path, 0)
            self.counts[path] = n + 1
            self.last[path] = raw
            self.order.append(path)
            self.in_flight += 1
            self.max_in_flight = max(self.max_in_flight, self.in_flight)
            steps = self.scripts.get(path)
            if not steps:
                return None
            return steps[min(n, len(steps) - 1)]


def live_playlist(live):
    items = live["items"]
    published = min(len(items), live["initial"] + int((time.monotonic() - live["since"]) /
                                                      live["period"]))
    first = max(0, published - live["window"])
    lines = ["#EXTM3U", "#EXT-X-VERSION:3",
             "#EXT-X-TARGETDURATION:%d" % live["target"],
             "#EXT-X-MEDIA-SEQUENCE:%d" % first]
    key = ""
    for item in items[first:published]:
        if item.get("discontinuity") and item is not items[first]:
            lines.append("#EXT-X-DISCONTINUITY")
        if item.get("key", "") != key:
            key = item.get("key", "")
            lines.append(key or "#EXT-X-KEY:METHOD=NONE")
        lines.append("#EXTINF:%s," % item["duration"])
        lines.append(item["uri"])
    if live.get("end") and published == len(items):
        lines.append("#EXT-X-ENDLIST")
    return "\n".join(lines) + "\n"


def parse_range(header, size):
    """The (first, last) bytes of a single-range Range header for a file of `size` bytes.

    None when there is no header or it is not one byte range (the whole file is sent);
    "unsatisfiable" when the range starts past the end or asks for no byte.
    """
    if not header:
        return None
    unit, _, range_text = header.strip().partition("=")
    if unit.strip().lower() != "bytes" or "," in range_text:
        return None
    start, dash, end = range_text.strip().partition("-")
    start, end = start.strip(), end.strip()
    if not dash or not (start.isdigit() or start == "") or not (end.isdigit() or end == ""):
        return None
    if start == "":
        if end == "":
            return None
        suffix = int(end)  # "bytes=-n": the last n bytes
        if suffix == 0 or size == 0:
            return "unsatisfiable"
        return (max(size - suffix, 0), size - 1)
    first = int(start)
    last = size - 1 if end == "" else min(int(end), size - 1)
    if end != "" and int(end) < first:
        return None  # not a valid range: ignored
    if first >= size:
        return "unsatisfiable"
    return (first, last)


def reset_connection(sock):
    # SO_LINGER with a zero timeout makes close() send RST instead of FIN.
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


class DataHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VantrelTestServer/1"
    timeout = 60
    # Header block and body go out in separate writes; with Nagle's algorithm the body would
    # wait for the client's delayed acknowledgement.
    disable_nagle_algorithm = True

    def log_message(self, format, *args):
        pass

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, ssl.SSLError, TimeoutError):
            self.close_connection = True

    def __getattr__(self, name):
        # Every method (GET, HEAD, POST, PUT, OPTIONS, DELETE, TRACE, CONNECT...) goes to
        # answer(); BaseHTTPRequestHandler looks them up as do_<METHOD>.
        if name.startswith("do_"):
            return self.answer
        raise AttributeError(name)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def answer(self):
        state = self.server.state
        body_in = self.read_body()
        header_lines = "".join("%s: %s\r\n" % item for item in self.headers.items())
        raw = self.raw_requestline + header_lines.encode("latin-1") + b"\r\n" + body_in
        path = urllib.parse.urlsplit(self.path).path or "/"
        step = state.record(path, raw)
        self.in_flight = True
        try:
            if not self.has_required_headers():
                self.send_simple(403, b"<html><body>forbidden</body></html>")
            elif step is None:
                self.answer_static(path)
            else:
                self.answer_step(step)
        finally:
            self.leave_flight()

    def leave_flight(self):
        """Called just before the last write of the answer; later calls do nothing."""
        if self.in_flight:
            self.in_flight = False
            self.server.state.leave()

    def end_headers_last(self, has_body):
        # Without a body the header block completes the answer.
        if not has_body:
            self.leave_flight()
        self.end_headers()

    def has_required_headers(self):
        # Each required "Name: text" needs a header of that name whose value contains the text.
        for required in self.server.state.required:
            name, _, text = required.partition(":")
            if text.strip() not in (self.headers.get(name.strip()) or ""):
                return False
        return True

    def answer_static(self, path):
        file = None
        if self.server.state.root:
            candidate = os.path.realpath(
                os.path.join(self.server.state.root, urllib.parse.unquote(path).lstrip("/")))
            if candidate.startswith(self.server.state.root + os.sep) and os.path.isfile(candidate):
                file = candidate
        if file is None:
            self.send_simple(404, b"not found")
            return
        size = os.path.getsize(file)
        wanted = parse_range(self.headers.get("Range"), size)
        if wanted == "unsatisfiable":
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % size)
            self.send_header("Content-Length", "0")
            self.end_headers_last(False)
            return
        first, last = wanted if wanted else (0, size - 1)
        length = last - first + 1
        self.send_response(206 if wanted else 200)
        if wanted:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, size))
        self.send_header("Content-Length", str(length))
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers_last(self.command != "HEAD" and length > 0)
        if self.command != "HEAD":
            with open(file, "rb") as f:
                f.seek(first)
                left = length
                while left > 0:
                    chunk = f.read(min(left, 65536))
                    if not chunk:
                        break
                    left -= len(chunk)
                    if left == 0:
                        self.leave_flight()
                    self.wfile.write(chunk)

    def send_simple(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers_last(self.command != "HEAD" and len(body) > 0)
        if self.command != "HEAD":
            self.leave_flight()
            self.wfile.write(body)

    def answer_step(self, step):
        time.sleep(step.get("delay", 0))
        if "live" in step:
            step = {"body": live_playlist(step["live"]),
                    "headers": [["Content-Type", "application/vnd.apple.mpegurl"]]}
        if step.get("reset"):
            self.leave_flight()
            reset_connection(self.connection)
            self.close_connection = True
            return
        if "body_hex" in step:
            body = bytes.fromhex(step["body_hex"])
        else:
            body = step.get("body", "").encode("utf-8")
        status = step.get("status", 302 if "redirect" in step else 200)
        self.send_response(status)
        for name, value in step.get("headers", []):
            self.send_header(name, value)
        if "redirect" in step:
            self.send_header("Location", step["redirect"])
        if step.get("no_length"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(body)))
        if step.get("close"):
            self.send_header("Connection", "close")
            self.close_connection = True
        sent = body[: step["truncate"]] if "truncate" in step else body
        self.end_headers_last(self.command != "HEAD" and len(sent) > 0)
        self.wfile.flush()
        time.sleep(step.get("body_delay", 0))
        if self.command == "HEAD":
            return
        self.leave_flight()
        if "truncate" in step:
            self.wfile.write(sent)
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(body)


class ControlHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, format, *args):
        pass

    def reply(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def query_path(self):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        return query.get("path", ["/"])[0]

    def do_GET(self):
        state = self.server.state
        route = urllib.parse.urlsplit(self.path).path
        with state.lock:
            if route == "/count":
                self.reply(200, str(state.counts.get(self.query_path(), 0)).encode())
            elif route == "/connections":
                self.reply(200, str(state.connections).encode())
            elif route == "/socks":
                self.reply(200, str(state.socks).encode())
            elif route == "/last":
                self.reply(200, state.last.get(self.query_path(), b""))
            elif route == "/order":
                self.reply(200, "".join(path + "\n" for path in state.order).encode())
            elif route == "/max-in-flight":
                self.reply(200, str(state.max_in_flight).encode())
            else:
                self.reply(404, b"unknown control request")

    def do_PUT(self):
        length = int(self.headers.get("Content-Length") or 0)
        steps = json.loads(self.rfile.read(length) or b"[]")
        state = self.server.state
        now = time.monotonic()
        for step in steps:
            if "live" in step:
                step["live"]["since"] = now
        with state.lock:
            if steps:
                state.scripts[self.query_path()] = steps
            else:
                state.scripts.pop(self.query_path(), None)
        self.reply(200, b"ok")

    def do_POST(self):
        route = urllib.parse.urlsplit(self.path).path
        if route == "/reset-in-flight":
            self.server.state.reset_in_flight()
        else:
            self.server.state.reset()
        self.reply(200, b"ok")


class DataServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128

    def __init__(self, state, tls_context):
        self.state = state
        self.tls_context = tls_context
        super().__init__(("127.0.0.1", 0), DataHandler)

    def process_request(self, request, client_address):
        with self.state.lock:
            self.state.connections += 1
        super().process_request(request, client_address)

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread, so a slow client never holds
        # up accepting the others.
        if self.tls_context is not None:
            try:
                request = self.tls_context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)


class ControlServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, state):
        self.state = state
        super().__init__(("127.0.0.1", 0), ControlHandler)


class SocksHandler(socketserver.BaseRequestHandler):
    def read(self, count):
        data = b""
        while len(data) < count:
            chunk = self.request.recv(count - len(data))
            if not chunk:
                raise ConnectionError("closed")
            data += chunk
        return data

    def handle(self):
        client = self.request
        try:
            _, methods = self.read(2)
            self.read(methods)
            client.sendall(b"\x05\x00")
            _, command, _, kind = self.read(4)
            address_length = {1: 4, 4: 16}.get(kind) or self.read(1)[0]
            self.read(address_length)
            port = struct.unpack("!H", self.read(2))[0]
            if command != 1:
                client.sendall(b"\x05\x07\x00\x01" + bytes(6))
                return
            upstream = socket.create_connection(("127.0.0.1", port), timeout=10)
        except (ConnectionError, OSError, ValueError):
            return
        with self.server.state.lock:
            self.server.state.socks += 1
        client.sendall(b"\x05\x00\x00\x01" + bytes(6))
        back = threading.Thread(target=relay, args=(upstream, client), daemon=True)
        back.start()
        relay(client, upstream)
        back.join()
        upstream.close()


def relay(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    try:
        target.shutdown(socket.SHUT_WR)
    except OSError:
        pass


class SocksServer(socketserver.ThreadingTCPServer):
    daemon_threads = True

    def __init__(self, state):
        self.state = state
        super().__init__(("127.0.0.1", 0), SocksHandler)


def make_tls_context(folder, cert=None, key=None):
    if not cert:
        cert = os.path.join(folder, "cert.pem")
        key = os.path.join(folder, "key.pem")
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
             "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
             "-subj", "/CN=vantrel-test"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default="")
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--cert", default="")
    parser.add_argument("--key", default="")
    parser.add_argument("--require", action="append", default=[])
    parser.add_argument("--socks", action="store_true")
    args = parser.parse_args()

    state = State(args.root)
    state.required = args.require
    with tempfile.TemporaryDirectory(prefix="vantrel-tls-") as folder:
        tls_context = make_tls_context(folder, args.cert, args.key) if args.tls else None
        data = DataServer(state, tls_context)
        control = ControlServer(state)
        servers = [data, control] + ([SocksServer(state)] if args.socks else [])
        for server in servers:
            threading.Thread(target=server.serve_forever, daemon=True).start()
        print("READY " + " ".join(str(server.server_address[1]) for server in servers),
              flush=True)
        sys.stdin.read()


if __name__ == "__main__":
    main()
