#!/usr/bin/env python3
# Writes the seed inputs of the fuzz targets into fuzz/corpus/TARGET/ (committed; run
# again after changing a seed). Inputs that once failed are kept beside them, named
# after what they found.
import os, struct
root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
def put(target, name, data):
    d = os.path.join(root, target); os.makedirs(d, exist_ok=True)
    if isinstance(data, str): data = data.encode()
    open(os.path.join(d, name), "wb").write(data)
def frame(delim, addr, cmd, data=b""):
    f = bytes([delim]) + addr + bytes([cmd, len(data)]) + data
    x = 0
    for b in f: x ^= b
    return f + bytes([x])
short0 = frame(0x02, bytes([0x80]), 0)
longaddr = bytes([0x80 | 0x26, 0x47, 0x00, 0x00, 0x01])
long2 = frame(0x82, longaddr, 2)
long15 = frame(0x82, longaddr, 15)
reply0 = frame(0x06, bytes([0x80]), 0, bytes([0, 0, 254, 0x26, 0x47, 5, 7, 1, 1, 0x0C, 0, 0, 0, 1]))
long144 = frame(0x82, longaddr, 144, bytes([3]))
pre = b"\xff" * 5
# serial byte streams
put("fuzz_hart_frames", "request_short_cmd0", b"\x00" + pre + short0)
put("fuzz_hart_frames", "noise_then_two_frames", b"\x03" + b"\x12\x34\xff\x00" + pre + long2 + b"\xaa" + pre + reply0)
put("fuzz_hart_frames", "truncated_then_frame", b"\x07" + pre + long15[:5] + pre + long144)
put("fuzz_hart_frames", "bad_checksum", b"\x01" + pre + long2[:-1] + bytes([long2[-1] ^ 1]))
# HART-IP messages
def msg(mtype, mid, seq, body=b"", status=0):
    return struct.pack(">BBBBHH", 1, mtype, mid, status, seq, 8 + len(body)) + body
initiate = msg(0, 0, 1, bytes([1, 0, 0, 0xEA, 0x60]))
pdu0 = msg(0, 3, 2, short0)
pdu2 = msg(0, 3, 3, long2)
pdu15 = msg(0, 3, 4, long15)
pdu144 = msg(0, 3, 5, long144)
keep = msg(0, 2, 6)
close = msg(0, 1, 7)
put("fuzz_hartip_server", "tcp_session", b"\x00" + initiate + pdu0 + pdu2 + pdu15 + pdu144 + keep + close)
put("fuzz_hartip_server", "tcp_pdu_before_initiate", b"\x00" + pdu0 + initiate)
put("fuzz_hartip_server", "tcp_bad_version", b"\x00" + b"\x02" + initiate[1:])
def dgrams(*ms): return b"".join(bytes([len(m)]) + m for m in ms)
put("fuzz_hartip_server", "udp_session", b"\x01" + dgrams(initiate, pdu0, pdu2, pdu144, keep, close))
put("fuzz_hartip_server", "udp_short_datagram", b"\x01" + dgrams(initiate[:6], pdu0[:-2]))
# replies for the client
r_init = msg(1, 0, 1, bytes([1, 0, 0, 0xEA, 0x60]))
r_pdu0 = msg(1, 3, 2, reply0)
r_keep = msg(1, 2, 3)
r_close = msg(1, 1, 4)
put("fuzz_hartip_client", "tcp_replies", b"\x00" + r_init + r_pdu0 + r_keep + r_close)
put("fuzz_hartip_client", "tcp_burst_between", b"\x00" + r_init + msg(2, 3, 0, reply0) + r_pdu0 + r_keep)
put("fuzz_hartip_client", "tcp_refused", b"\x00" + msg(1, 0, 1, b"", 15))
put("fuzz_hartip_client", "udp_replies", b"\x01" + dgrams(r_init, r_pdu0, r_keep, r_close))
put("fuzz_hartip_client", "udp_wrong_sequence", b"\x01" + dgrams(r_init, msg(1, 3, 9, reply0), r_keep))
# registry files
reg = """ddregistry 1
key	CLSID
key	CLSID\\{790E5C91-EC81-4DBB-9653-400CAFD9CA25}
value		DDDataModel
key	CLSID\\{790E5C91-EC81-4DBB-9653-400CAFD9CA25}\\InprocServer32
value		/nonexistent/DDCVSK_H60650303.so
value	ThreadingModel	Apartment
key	TypeLib
"""
put("fuzz_registry", "registered", reg)
put("fuzz_registry", "empty", "")
put("fuzz_registry", "comments", "# a comment\n\nddregistry 1\n# another\nkey\tA\nvalue\tn\tv\n")
put("fuzz_registry", "cut_short", "ddregistry 1\nkey\tA\nvalue\tn\tv")
# values files: first byte 0 ddhost (read only), 2 ddhost (root menu), 1 ddsim
vals = '{"tag":"FT-101","mass_flow":12.5,"units_massflow":19200,"code_entry":7391,"descriptor":"line\\nnext"}'
put("fuzz_values", "ddhost_read", b"\x00" + vals.encode())
put("fuzz_values", "ddhost_menu", b"\x02" + b'{"hardware_revision":2,"assign_iout_1":1,"mass_flow":-1e300}')
put("fuzz_values", "ddsim", b"\x01" + vals.encode())
put("fuzz_values", "ddsim_types", b"\x01" + b'{"polling_address":3,"mass_flow":"12","tag":12,"date":true}')
put("fuzz_values", "not_an_object", b"\x00[1,2]")
# answers of ddhost run
put("fuzz_answers", "loop_test", "loop_test\n1\n4\n12.5\n\n")
put("fuzz_answers", "first_method_empty", "#0\n")
put("fuzz_answers", "third_method", "#2\nyes\n0\n-1\n1e9\nabc\n\n\n")
# component operations
put("fuzz_component", "every_kind", "code_entry=7391\nv mass_flow\nV totalizer_1\nc #2\nm root_menu\nt #0\nT #1\na #0\nl #0\nr #0\nu #0\n")
put("fuzz_component", "values_and_body", "assign_totalizer_1=4\nvolume_measurement=3\n?1,0,3\n:12.5\nx loop_test\nv #17\nV #17\n")
put("fuzz_component", "unknown_names", "v no_such\nc \nm #99999\nx \xff\xfe\n")
