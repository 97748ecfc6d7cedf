#!/usr/bin/env python3
"""An RFC 3161 time-stamp server on the loopback address for the package
test: each request is answered by `openssl ts -reply` with the given
configuration. A request to /refuse gets HTTP 500, as from a server that is
down. Prints the port it listens on, then serves until it is ended.

Usage: time_stamp_server.py <openssl ts configuration>
"""
import http.server
import subprocess
import sys


class TimeStampHandler(http.server.BaseHTTPRequestHandler):
    config = ""

    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/refuse":
            self.send_error(500)
            return
        reply = subprocess.run(
            ["openssl", "ts", "-reply", "-config", self.config,
             "-queryfile", "/dev/stdin", "-out", "/dev/stdout"],
            input=query, capture_output=True)
        if reply.returncode != 0:
            sys.stderr.write(reply.stderr.decode(errors="replace"))
            self.send_error(500)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)

    def log_message(self, *args):
        pass


def main():
    TimeStampHandler.config = sys.argv[1]
    server = http.server.HTTPServer(("127.0.0.1", 0), TimeStampHandler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
