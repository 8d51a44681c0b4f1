#!/usr/bin/env python3
"""What the web service received of each Malote transmission, from the fake web service's log
(FakeWebService --log): the answer it gave, and the records of each kind in the decoded
document (base64, zip, JSON) with the first record of each. The bundle's token is not shown.

    malote-summary.py WEBSERVICE_LOG
"""
import base64
import binascii
import html
import io
import json
import re
import sys
import zipfile

KINDS = ("listaCaixa", "listaVenda", "listaEstoque", "listaProduto")
BYTES = re.compile(r"<(?:[\w.-]+:)?maloteByte\b[^>]*>([^<]*)</", re.S)
ANSWER = re.compile(r"<(?:[\w.-]+:)?SetZarvoMaloteBusinessByteResult\b[^>]*>([^<]*)</", re.S)


def transmissions(log_text):
    """(request, status, answer body) of each SetZarvoMaloteBusinessByte exchange, in order."""
    for block in log_text.split("----\n")[1:]:
        request, sep, reply = block.rpartition("\n==> ")
        if not sep or "SetZarvoMaloteBusinessByte" not in request:
            continue
        status, _, body = reply.partition("\n")
        yield request, status.strip(), body


def document(request):
    """The JSON document inside the request's archive, its archive size and its entry size."""
    found = BYTES.search(request)
    if not found:
        raise ValueError("no maloteByte element")
    archive = base64.b64decode(re.sub(r"\s+", "", found.group(1)), validate=True)
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        names = z.namelist()
        if names != ["mMaloteBusiness.json"]:
            raise ValueError(f"archive entries {names}, expected only mMaloteBusiness.json")
        raw = z.read(names[0])
    return json.loads(raw.decode("ascii")), len(archive), len(raw)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        log_text = f.read()
    count = 0
    for count, (request, status, body) in enumerate(transmissions(log_text), 1):
        answer = ANSWER.search(body)
        answer_text = html.unescape(answer.group(1)) if answer else "(no result element)"
        try:
            doc, archive_size, json_size = document(request)
        except (ValueError, binascii.Error, zipfile.BadZipFile, UnicodeDecodeError) as e:
            print(f"Transmission {count}: cannot be decoded: {e}")
            continue
        filial = doc.get("filial") or {}
        print(f"Transmission {count}: contract {filial.get('contrato')}, branch {filial.get('codigo')}, "
              f"{doc.get('tipoExecucao')}; archive {archive_size:,} bytes, document {json_size:,} bytes")
        print(f"  answer: {answer_text!r} (HTTP {status})")
        for kind in KINDS:
            records = doc.get(kind) or []
            print(f"  {kind:<13} {len(records):>7,} records")
            if records:
                print("    first: " + json.dumps(records[0], ensure_ascii=False, separators=(",", ":")))
    if count == 0:
        print("No Malote transmission in " + sys.argv[1])
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
