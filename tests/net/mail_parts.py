"""Prints what Python's email package makes of a mail: its headers, then for
each leaf part its content type, file name and payload bytes (hex).

  mail_parts.py FILE
"""
import email
import email.policy
import sys

with open(sys.argv[1], "rb") as f:
    m = email.message_from_binary_file(f, policy=email.policy.compat32)
for k in ("Subject", "From", "To", "MIME-Version", "Importance", "Content-Type"):
    v = m.get(k)
    print("H %s: %s" % (k, " ".join(str(v).split()) if v is not None else "-"))
print("MULTIPART %d" % m.is_multipart())
for part in m.walk():
    if part.is_multipart():
        continue
    payload = part.get_payload(decode=True) or b""
    print("P %s|%s|%s" % (part.get_content_type(), part.get_filename() or "", payload.hex()))
print("DEFECTS %d" % len(m.defects))
