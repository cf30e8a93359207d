// A web server in Python for the tests, written to a file and run as
//   python3 FILE FOLDER MODE PORT_FILE [ADDRESS PORT]
// It serves the files of FOLDER by their base names on ADDRESS and PORT (by
// default 127.0.0.1 and a free port) and writes the port to PORT_FILE once
// it listens.
#pragma once

namespace Tovra::Testing {

// Mode "ranges" serves byte ranges, "whole" only whole files. The other modes
// serve ranges and misbehave: "slowhead" sends its head a byte at a time
// and never ends it; "stall:N" and "cut:N" send the file up to byte N, then
// send nothing more or close; "lie" names fewer bytes in Content-Range than
// it sends.
inline constexpr const char kRangeServer[] = R"(import http.server, os, sys, time
folder, mode, port_file = sys.argv[1], sys.argv[2], sys.argv[3]
ranges = mode != "whole"
stop = int(mode.split(":")[1]) if ":" in mode else None
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_GET(self):
        if mode == "slowhead":
            self.wfile.write(b"HTTP/1.1 206 Partial Content\r\nX-Slow: ")
            while True:
                self.wfile.write(b"a")
                self.wfile.flush()
                time.sleep(0.2)
        name = os.path.join(folder, os.path.basename(self.path))
        if not os.path.isfile(name):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        size = os.path.getsize(name)
        first = 0
        asked = self.headers.get("Range")
        if ranges and asked and asked.startswith("bytes="):
            first = int(asked[6:].split("-")[0])
            if first >= size:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(206)
            last = min(first + 999, size - 1) if mode == "lie" else size - 1
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, size))
        else:
            self.send_response(200)
        if ranges:
            self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(size - first))
        self.end_headers()
        with open(name, "rb") as f:
            f.seek(first)
            at = first
            try:
                while True:
                    block = f.read(65536 if stop is None else max(0, min(65536, stop - at)))
                    if not block:
                        break
                    self.wfile.write(block)
                    at += len(block)
                if stop is not None and at < size:
                    self.wfile.flush()
                    if mode.startswith("cut"):
                        self.close_connection = True
                        return
                    while True:
                        time.sleep(1)
            except (BrokenPipeError, ConnectionResetError):
                pass
address = (sys.argv[4], int(sys.argv[5])) if len(sys.argv) > 5 else ("127.0.0.1", 0)
server = http.server.ThreadingHTTPServer(address, Handler)
server.handle_error = lambda *args: None
with open(port_file + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".part", port_file)
server.serve_forever()
)";

} // namespace Tovra::Testing
