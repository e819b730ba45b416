"""A stand-in for the three upload services on 127.0.0.1, speaking each service's
documented requests and answers: the version lists, CurseForge's upload-file, Wago's
release upload and WoWInterface's update. It keeps every request it got, and answers
from a per-path queue of canned answers before its ordinary ones, so a test can make a
service refuse, fail or drop the connection."""

import email.parser
import email.policy
import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CURSEFORGE_VERSIONS = [
    {"id": 13001, "gameVersionTypeID": 517, "name": "11.2.0", "slug": "11-2-0"},
    {"id": 13002, "gameVersionTypeID": 517, "name": "11.1.7", "slug": "11-1-7"},
    {"id": 12001, "gameVersionTypeID": 67408, "name": "1.15.7", "slug": "1-15-7"},
]
WAGO_GAME = {"patches": {"retail": ["11.1.7", "11.2.0"], "classic": ["1.15.7"],
                         "mop": ["5.5.0"]}}
WOWI_VERSIONS = [
    {"id": "11.2.0", "name": "The War Within", "interface": "110200", "default": True},
    {"id": "1.15.7", "name": "Classic", "interface": "11507", "default": False},
]

# A request the stand-in drops: the connection closes without an answer.
DROP = "drop"


class Request:
    def __init__(self, method, path, headers, body):
        self.method = method
        self.path = path
        self.headers = headers
        self.body = body

    def parts(self):
        """The multipart body read by Python's own MIME parser: name -> (filename,
        content type, bytes)."""
        head = f"Content-Type: {self.headers['Content-Type']}\r\n\r\n".encode()
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + self.body)
        if not message.is_multipart():
            raise AssertionError("not a multipart body")
        found = {}
        for part in message.iter_parts():
            name = part.get_param("name", header="content-disposition")
            found[name] = (part.get_filename(), part.get_content_type()
                           if part.get("Content-Type") else None,
                           part.get_payload(decode=True))
        return found


class StandIn:
    def __init__(self, tokens):
        self.tokens = tokens  # service -> the token it accepts
        self.requests = []
        # path -> [answer, …], each (status, body), (status, body, headers) or DROP
        self.queued = {}
        self.lock = threading.Lock()
        stand_in = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                stand_in.handle(self, b"")

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                stand_in.handle(self, self.rfile.read(length))

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    @property
    def url(self):
        return f"http://127.0.0.1:{self.server.server_address[1]}"

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()

    def queue(self, path, *answers):
        with self.lock:
            self.queued.setdefault(path, []).extend(answers)

    def got(self, method=None, path=None):
        with self.lock:
            return [r for r in self.requests
                    if (method is None or r.method == method) and (path is None or r.path == path)]

    def service_of(self, path):
        if path.startswith("/api/projects/") and path.endswith("/upload-file"):
            return "curseforge"
        if path == "/api/game/versions":
            return "curseforge"
        if path.startswith("/api/projects/") and path.endswith("/version"):
            return "wago"
        if path == "/api/data/game":
            return "wago"
        if path.startswith("/addons/"):
            return "wowinterface"
        return None

    def authorised(self, service, headers):
        token = self.tokens.get(service)
        if service == "curseforge":
            return headers.get("X-Api-Token") == token
        if service == "wago":
            return headers.get("Authorization") == f"Bearer {token}"
        if service == "wowinterface":
            return headers.get("x-api-token") == token
        return False

    def ordinary(self, method, path):
        if method == "GET" and path == "/api/game/versions":
            return 200, CURSEFORGE_VERSIONS
        if method == "GET" and path == "/api/data/game":
            return 200, WAGO_GAME
        if method == "GET" and path == "/addons/compatible.json":
            return 200, WOWI_VERSIONS
        if method == "POST" and self.service_of(path) == "curseforge" and path != "/api/game/versions":
            return 200, {"id": 4711}
        if method == "POST" and self.service_of(path) == "wago" and path != "/api/data/game":
            return 201, {"id": "wago-release-1", "url": "https://addons.wago.io/addons/x/versions/1"}
        if method == "POST" and path == "/addons/update":
            return 202, [{"id": "5555", "title": "MeinAddon", "version": "v0001"}]
        return 404, {"error": "no such path"}

    def handle(self, handler, body):
        path = handler.path
        request = Request(handler.command, path, dict(handler.headers.items()), body)
        with self.lock:
            self.requests.append(request)
            queued = self.queued.get(path)
            answer = queued.pop(0) if queued else None
        if answer == DROP:
            handler.close_connection = True
            handler.connection.shutdown(2)
            return
        service = self.service_of(path)
        if answer is None:
            if service and not self.authorised(service, request.headers):
                answer = (401, {"errorCode": 401, "errorMessage": "Ungültiger Token"})
            else:
                answer = self.ordinary(handler.command, path)
        status, content, *extra = answer
        data = content if isinstance(content, bytes) else json.dumps(content).encode()
        handler.send_response(status)
        for name, value in (extra[0] if extra else {}).items():
            handler.send_header(name, value)
        handler.send_header("Content-Type", "application/json")
        handler.send_header("Content-Length", str(len(data)))
        handler.end_headers()
        handler.wfile.write(data)


def serve_for_another_program(port_file, log_file, tokens_json):
    """Serves until the process is stopped: writes its address into `port_file` once it
    listens, and each request it got as one JSON line into `log_file` (method, path,
    headers, and for a multipart body each part's name, file name and size)."""
    import os
    import time
    stand_in = StandIn(json.loads(tokens_json))
    handle = stand_in.handle

    def logged(handler, body):
        handle(handler, body)
        request = stand_in.requests[-1]
        entry = {"method": request.method, "path": request.path, "headers": request.headers}
        if request.headers.get("Content-Type", "").startswith("multipart/"):
            entry["parts"] = {name: [filename, len(data)]
                              for name, (filename, _, data) in request.parts().items()}
        with open(log_file, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")

    stand_in.handle = logged
    with stand_in:
        with open(port_file + ".part", "w", encoding="utf-8") as out:
            out.write(stand_in.url)
        os.replace(port_file + ".part", port_file)
        while True:
            time.sleep(1)


if __name__ == "__main__":
    import sys
    serve_for_another_program(*sys.argv[1:4])
