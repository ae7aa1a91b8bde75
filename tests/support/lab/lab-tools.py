# Helpers the lab runs with python3 -c inside its namespaces:
#   echo PORT               TCP and UDP echo on every address, IPv4 and IPv6
#   capture INTERFACE       prints each IP packet arriving on INTERFACE as
#                           "packet FAMILY PROTO SRC SPORT DST DPORT"; a line
#                           "mark TEXT" on stdin is sent as a marker frame and
#                           printed as "mark TEXT" once captured, so everything
#                           that arrived before it has been printed
#   probe WHO MODE DEV FIRST TARGET4 TARGET6 PORT RESOLVER
#                           one TCP, UDP and ICMP probe to each target and one
#                           DNS query, source ports (ICMP ids) from FIRST on;
#                           MODE "bound" binds each socket to DEV
#   query NAME SERVER       prints the first IPv4 address SERVER gives for NAME
#   proxy ADDRESS PORT      an HTTP proxy that serves CONNECT only; prints
#                           "connect CLIENT TARGET" for each tunnel it opens
import os, select, selectors, socket, struct, sys

def echo(port):
    port = int(port)
    selector = selectors.DefaultSelector()
    for kind in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
        s = socket.socket(socket.AF_INET6, kind)
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("::", port))
        if kind == socket.SOCK_STREAM:
            s.listen(64)
        selector.register(s, selectors.EVENT_READ)
    print("ready", flush=True)
    while True:
        for key, _ in selector.select():
            s = key.fileobj
            if s.type == socket.SOCK_DGRAM:
                data, peer = s.recvfrom(2048)
                s.sendto(data, peer)
            elif s in connections:
                data = s.recv(2048)
                if data:
                    s.send(data)
                else:
                    selector.unregister(s)
                    s.close()
            else:
                c, _ = s.accept()
                c.setblocking(False)
                selector.register(c, selectors.EVENT_READ)
                connections.add(c)

connections = set()
MARK = 0x88B5
# Neighbour discovery and multicast listener reports, and the errors a host
# sends back for replies that come too late: none of them is traffic the
# client starts.
IGNORED_ICMP4 = {3, 11, 12}
IGNORED_ICMP6 = {1, 2, 3, 4, 130, 131, 132, 133, 134, 135, 136, 137, 143}

def describe(frame):
    kind = struct.unpack("!H", frame[12:14])[0]
    data = frame[14:]
    if kind == 0x0800 and len(data) >= 20:
        header = (data[0] & 15) * 4
        proto = data[9]
        src, dst = socket.inet_ntop(socket.AF_INET, data[12:16]), socket.inet_ntop(socket.AF_INET, data[16:20])
        family, payload = "4", data[header:]
        names = {1: "icmp", 6: "tcp", 17: "udp"}
        if proto == 1 and payload and payload[0] in IGNORED_ICMP4:
            return None
    elif kind == 0x86DD and len(data) >= 40:
        proto = data[6]
        src, dst = socket.inet_ntop(socket.AF_INET6, data[8:24]), socket.inet_ntop(socket.AF_INET6, data[24:40])
        family, payload = "6", data[40:]
        names = {58: "icmp", 6: "tcp", 17: "udp"}
        if proto == 58 and payload and payload[0] in IGNORED_ICMP6:
            return None
        if proto == 0:
            return None  # hop-by-hop options: multicast listener reports
    else:
        return None
    name = names.get(proto, str(proto))
    sport = dport = 0
    if name in ("tcp", "udp") and len(payload) >= 4:
        sport, dport = struct.unpack("!HH", payload[:4])
    elif name == "icmp" and len(payload) >= 6:
        dport = payload[0]
        sport = struct.unpack("!H", payload[4:6])[0]
    return "packet %s %s %s %d %s %d" % (family, name, src, sport, dst, dport)

def capture(interface):
    listener = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0003))
    listener.bind((interface, 0))
    marker = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
    marker.bind((interface, 0))
    print("ready", flush=True)
    while True:
        readable, _, _ = select.select([listener, 0], [], [])
        if 0 in readable:
            data = os.read(0, 4096)
            if not data:
                return
            for line in data.decode().splitlines():
                if line.startswith("mark "):
                    frame = b"\xff" * 6 + b"\x02\x00\x00\x00\x00\x01" + struct.pack("!H", MARK)
                    marker.send(frame + line[5:].strip().encode())
        if listener in readable:
            frame, address = listener.recvfrom(65535)
            if struct.unpack("!H", frame[12:14])[0] == MARK:
                print("mark", frame[14:].decode(errors="replace"), flush=True)
            elif address[2] != socket.PACKET_OUTGOING:
                text = describe(frame)
                if text:
                    print(text, flush=True)

def dns_query(name, ident):
    question = b"".join(bytes([len(p)]) + p.encode() for p in name.split(".")) + b"\0"
    return struct.pack("!HHHHHH", ident, 0x0100, 1, 0, 0, 0) + question + struct.pack("!HH", 1, 1)

def probe(who, mode, device, first, target4, target6, port, resolver):
    port = int(port)
    sent = []
    source = int(first)
    def open_socket(family, kind, proto=0):
        s = socket.socket(family, kind, proto)
        s.setblocking(False)
        if mode == "bound":
            s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, device.encode())
        return s
    for family, target in ((socket.AF_INET, target4), (socket.AF_INET6, target6)):
        anywhere = "0.0.0.0" if family == socket.AF_INET else "::"
        for kind in ("tcp", "udp", "icmp"):
            tag = ("%s-%s-%s%s" % (who, mode, kind, "4" if family == socket.AF_INET else "6")).encode()
            try:
                if kind == "icmp":
                    proto = socket.IPPROTO_ICMP if family == socket.AF_INET else socket.IPPROTO_ICMPV6
                    s = open_socket(family, socket.SOCK_DGRAM, proto)
                    s.bind((anywhere, source))
                    request = 8 if family == socket.AF_INET else 128
                    s.sendto(struct.pack("!BBHHH", request, 0, 0, 0, 1) + tag, (target, 0))
                else:
                    s = open_socket(family, socket.SOCK_STREAM if kind == "tcp" else socket.SOCK_DGRAM)
                    if kind == "tcp":
                        # Closed with a reset, so no TIME_WAIT keeps the
                        # next run from binding the port again.
                        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    s.bind((anywhere, source))
                    if kind == "tcp":
                        s.connect_ex((target, port))
                    else:
                        s.sendto(tag, (target, port))
                sent.append(tag.decode())
            except OSError as error:
                print("not sent", tag.decode(), error, flush=True)
            source += 1
    try:
        s = open_socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("0.0.0.0", source))
        s.sendto(dns_query("leak-%d.probe.lab.example" % source, source), (resolver, 53))
    except OSError as error:
        print("not sent dns", error, flush=True)

def query(name, server):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(5)
    s.sendto(dns_query(name, 4242), (server, 53))
    reply = s.recv(2048)
    # The answer follows the question; its address is the last four bytes
    # of the first record.
    question_end = 12 + len(dns_query(name, 0)) - 12
    answers = struct.unpack("!H", reply[6:8])[0]
    if answers == 0:
        sys.exit(1)
    record = reply[question_end:]
    length = struct.unpack("!H", record[10:12])[0]
    print(socket.inet_ntop(socket.AF_INET, record[12:12 + length]))

def proxy(address, port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, int(port)))
    listener.listen(16)
    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ)
    requests = {}  # client -> the request read so far
    peers = {}     # each end of an open tunnel -> the other end
    def close(s):
        for end in (s, peers.pop(s, None)):
            if end is not None:
                peers.pop(end, None)
                requests.pop(end, None)
                selector.unregister(end)
                end.close()
    print("ready", flush=True)
    while True:
        for key, _ in selector.select():
            s = key.fileobj
            if s.fileno() == -1:  # closed with its peer in this round
                continue
            if s is listener:
                client, _ = s.accept()
                requests[client] = b""
                selector.register(client, selectors.EVENT_READ)
                continue
            try:
                data = s.recv(65536)
            except OSError:
                data = b""
            if not data:
                close(s)
            elif s in peers:
                peers[s].sendall(data)
            else:
                requests[s] += data
                if b"\r\n\r\n" not in requests[s]:
                    continue
                head, rest = requests.pop(s).split(b"\r\n\r\n", 1)
                words = head.split(b"\r\n")[0].split()
                try:
                    if len(words) != 3 or words[0] != b"CONNECT":
                        raise OSError("not a CONNECT request")
                    host, _, target_port = words[1].decode().rpartition(":")
                    server = socket.create_connection((host, int(target_port)), 5)
                except (OSError, ValueError):
                    s.sendall(b"HTTP/1.0 502 Bad Gateway\r\n\r\n")
                    selector.unregister(s)
                    s.close()
                    continue
                print("connect", s.getpeername()[0], words[1].decode(), flush=True)
                s.sendall(b"HTTP/1.0 200 Connection established\r\n\r\n")
                if rest:
                    server.sendall(rest)
                peers[s], peers[server] = server, s
                selector.register(server, selectors.EVENT_READ)

command, arguments = sys.argv[1], sys.argv[2:]
{"echo": echo, "capture": capture, "probe": probe, "query": query, "proxy": proxy}[command](*arguments)
