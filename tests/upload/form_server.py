#!/usr/bin/env python3
"""Stand-in results server for the upload tests, on 127.0.0.1 only.

Prints the port it listens on as the first line of stdout, then answers every POST as told
and appends what it received to the record file as one JSON object per line. The form is
parsed with the standard library's parser, never the program's own code.
"""

import argparse
import json
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LIFETIME_SECONDS = 120  # the server ends itself even if the test never stops it
HANG_SECONDS = 30


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--body", default="")
    parser.add_argument("--body-repeat", type=int, default=1)
    parser.add_argument("--content-length", default="auto",
                        help="auto (the body's length), none, or a number")
    parser.add_argument("--hang", action="store_true", help="read the request, never answer")
    parser.add_argument("--close", action="store_true",
                        help="read the request, close the connection without an answer")
    parser.add_argument("--trickle-ms", type=int, default=0,
                        help="send the body one byte at a time, this long apart")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    options = parser.parse_args()
    body = (options.body * options.body_repeat).encode("utf-8")
    record_lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        # HTTP/1.0: the connection closes after the answer, so a body without
        # Content-Length ends where the connection does.
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            raw = self.rfile.read(length)
            text = raw.decode("ascii")  # a form-encoded body is ASCII; anything else fails
            entry = {
                "method": "POST",
                "path": self.path,
                "version": self.request_version,
                # http.server hands header bytes over as Latin-1; they were sent as UTF-8.
                "headers": [[k, v.encode("latin-1").decode("utf-8", "replace")]
                            for k, v in self.headers.items()],
                "raw": text,
                "fields": urllib.parse.parse_qsl(text, keep_blank_values=True,
                                                 strict_parsing=True, errors="strict"),
                "form": urllib.parse.parse_qs(text, keep_blank_values=True,
                                              strict_parsing=True, errors="strict"),
            }
            with record_lock, open(options.record, "a", encoding="utf-8") as out:
                out.write(json.dumps(entry, ensure_ascii=False) + "\n")
            if options.hang:
                time.sleep(HANG_SECONDS)
                return
            if options.close:
                return  # HTTP/1.0: the connection closes with nothing sent
            self.send_response(options.status)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            if options.content_length == "auto":
                self.send_header("Content-Length", str(len(body)))
            elif options.content_length != "none":
                self.send_header("Content-Length", options.content_length)
            self.end_headers()
            if options.trickle_ms <= 0:
                self.wfile.write(body)
                return
            self.wfile.flush()
            try:
                for i in range(len(body)):
                    time.sleep(options.trickle_ms / 1000)
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                pass  # the client gave up waiting

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Timer(LIFETIME_SECONDS, server.shutdown).start()
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
