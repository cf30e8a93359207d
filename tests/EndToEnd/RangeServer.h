// A web server in Python for the tests, written to a file and run as
//   python3 FILE FOLDER MODE PORT_FILE [ADDRESS PORT]
// It serves the files of FOLDER by their base names on ADDRESS and PORT (by
// default 127.0.0.1 and a free port) and writes the port to PORT_FILE once
// it listens.
#pragma once

namespace Tovra::Testing {

// Mode "ranges" serves byte ranges, "whole" only whole files (200 to every
// request). The other modes serve ranges and misbehave:
// - "slowhead" sends its head a byte at a time and never ends it;
// - "stall:N" and "cut:N" send the file up to byte N, then send nothing
//   more or close;
// - "lie" names fewer bytes in Content-Range than it sends;
// - "shortlength" and "longlength" name 1000 bytes too few or too many in
//   Content-Length;
// - "close" ends each body after 5000 bytes, "noanswer" closes before the
//   head;
// - "wrongrange" names a range that starts elsewhere than asked;
// - "shortrange" names at most 1000 bytes in both heads;
// - "wrongbytes" sends other bytes than the file's under true heads.
// A body longer than its heads name is sent whole. "later-MODE" misbehaves
// only where a range from past byte 0 is asked.
// Every Range asked is written to FOLDER/ranges.log, one a line.
inline constexpr const char kRangeServer[] = R"(import http.server, os, sys, time
folder, mode, port_file = sys.argv[1], sys.argv[2], sys.argv[3]
stop = int(mode.split(":")[1]) if ":" in mode else None
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_GET(self):
        asked = self.headers.get("Range", "")
        with open(os.path.join(folder, "ranges.log"), "a") as log:
            log.write(asked + "\n")
        ranged = asked.startswith("bytes=")
        first = int(asked[6:].split("-")[0]) if ranged else 0
        lie = mode
        if lie.startswith("later-"):
            lie = lie[6:] if first > 0 else "ranges"
        if lie == "noanswer":
            self.close_connection = True
            return
        if lie == "slowhead":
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
        if lie == "whole":
            ranged, first = False, 0
        if ranged and first >= size:
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % size)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        named = first + 512 if lie == "wrongrange" and size - first > 512 else first
        length = size - named
        last = size - 1
        if lie == "shortlength":
            length = max(1, length - 1000)
        elif lie == "longlength":
            length += 1000
        elif lie == "shortrange":
            length = min(length, 1000)
            last = named + length - 1
        elif lie == "lie":
            last = min(first + 999, size - 1)
        if ranged:
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (named, last, size))
        else:
            self.send_response(200)
        if lie != "whole":
            self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(length))
        self.end_headers()
        end = size
        if lie == "close":
            end = min(end, named + 5000)
        if stop is not None:
            end = min(end, stop)
        at = named
        try:
            with open(name, "rb") as f:
                f.seek(named)
                while at < end:
                    block = f.read(min(65536, end - at))
                    if not block:
                        break
                    if lie == "wrongbytes" and at < named + 4096:
                        cut = min(len(block), named + 4096 - at)
                        block = bytes(b ^ 0x5A for b in block[:cut]) + block[cut:]
                    self.wfile.write(block)
                    at += len(block)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            return
        if lie in ("longlength", "close"):
            self.close_connection = True
        if stop is not None and at < size:
            if lie.startswith("cut"):
                self.close_connection = True
                return
            while True:
                time.sleep(1)
address = (sys.argv[4], int(sys.argv[5])) if len(sys.argv) > 5 else ("127.0.0.1", 0)
server = http.server.ThreadingHTTPServer(address, Handler)
server.handle_error = lambda *args: None
with open(port_file + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".part", port_file)
server.serve_forever()
)";

} // namespace Tovra::Testing
