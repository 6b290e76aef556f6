"""Reference Base64 for the kvzhost tests, from Python's own base64 module.

  encode IN OUT LINE BREAK_HEX  text of IN in lines of LINE characters (0: one
                                line), each full line followed by the break
                                bytes given in hex; a shorter last line gets none
  decode IN OUT                 bytes of the Base64 text IN (characters outside
                                the alphabet are discarded, as b64decode does)
  mime IN OUT                   IN as base64.encodebytes writes it (76-character
                                lines, each ended by a newline)
"""
import base64
import sys


def encode(data, line, breaks):
    text = base64.b64encode(data)
    if line <= 0:
        return text
    lines = [text[i:i + line] for i in range(0, len(text), line)]
    out = breaks.join(lines)
    if lines and len(lines[-1]) == line:
        out += breaks
    return out


def main(argv):
    command, source, target = argv[1], argv[2], argv[3]
    with open(source, "rb") as f:
        data = f.read()
    if command == "encode":
        result = encode(data, int(argv[4]), bytes.fromhex(argv[5]))
    elif command == "decode":
        result = base64.b64decode(data, validate=False)
    elif command == "mime":
        result = base64.encodebytes(data)
    else:
        raise SystemExit("unknown command " + command)
    with open(target, "wb") as f:
        f.write(result)


if __name__ == "__main__":
    main(sys.argv)
