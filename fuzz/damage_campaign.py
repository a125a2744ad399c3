#!/usr/bin/env python3
"""Damage campaign: damaged copies of the sample data folder, each looked up
through yarvel-lookup and through the real Ondrik run headless as the host
runs it, each answer compared with the undamaged one.

A damaged copy changes one thing of the data folder: a single byte at a
structural offset of a table (header, field descriptors, a record's
deletion mark) or of an index (file header, tag header, node header, key
count, a leaf entry's record number, a leaf key, an interior key or link),
a random byte anywhere, a file cut short, or an index of another edition of
the table put beside it (with and without its pairing stamp).

Every answer is one of:
  same       what the undamaged data answers
  error      the lookup reported an error (exit 3, or an error box)
  wrong      another vehicle, another choice or "not found", without an error
  crash      the process died of a signal
  hang       the process outlived its time limit
Target: no crash, no hang, and no wrong answer for damage outside a record's
field bytes (a changed field byte cannot be told from data, and is counted
apart).

Usage: damage_campaign.py --bin BUILD/bin --sample data/sample
           [--count N] [--seed S] [--jobs J] [--ondrik-every K] [--report FILE]
Exit status 1 when a target is missed.
"""
import argparse
import concurrent.futures
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
from collections import Counter, defaultdict

TABLES = ["Yarvel", "VinTrans", "AutoMake"]
DATE = "7/1/2006"
# VINs of every lookup path of the sample (see data/sample/README.md) and one
# that matches nothing; then one VIN for every pattern of the master (main()).
VINS = [
    "1FTTF18A55A123456", "1HGCM56635A123456", "1HGCM72635A123456", "4T1BE32K16U123456",
    "1ZVFT82H755123456", "1GNDT13W72K123456", "1GNDT13X72K123456", "1GNDT13Y72K123456",
    "JHMES96643S123456", "1HGCM82635A004352", "ZZZZZZZZZZZZZZZZZ",
]
MODELS = [("2005", "Honda", "Accord"), ("2006", "Chrysler", "300"), ("2002", "Chevrolet", "Blazer"),
          ("2005", "Ford", "F150"), ("2006", "Toyota", "Camry"), ("2005", "Ford", "Mustang"),
          ("2003", "Honda", "Civic"), ("2006", "ACUR", "TL"), ("1988", "DODG", "Dakota"),
          ("2011", "SUBA", "Legacy"), ("2027", "AUDI", "A4"), ("2025", "JEEP", "Grand Cherokee")]
# Host runs of VINs with one description in effect, each written silently:
# a plain one, one found through a mask, one of two effective months.
HOST_RUNS = [["/VIN=" + vin, "/EFFECTIVE=" + DATE]
             for vin in ("1FTTF18A55A123456", "1GNDT13W72K123456", "1ZVFT82H755123456")]
TIME_LIMIT = 30


# ---- Where the structure lies ------------------------------------------------

def dbf_regions(name, data):
    """(kind, offset) of the bytes of a table: header, field descriptors,
    deletion marks, and the records' field bytes."""
    regions = []
    header_length, record_length = struct.unpack_from("<HH", data, 8)
    count = struct.unpack_from("<I", data, 4)[0]
    regions += [("dbf-header", name, o) for o in range(32)]
    # Every region below belongs to the table as a whole.
    regions += [("dbf-field", name, o) for o in range(32, min(header_length, len(data)))]
    for r in range(count):
        at = header_length + r * record_length
        if at + record_length > len(data):
            break
        regions.append(("dbf-deletion", name, at))
        regions += [("dbf-fieldbytes", name, o) for o in range(at + 1, at + record_length)]
    return [(kind, file_name, offset, file_name) for kind, file_name, offset in regions]


def cdx_regions(name, data):
    """(kind, offset) of the bytes of a compound index, found by walking it:
    the file header, each tag's header, and every node's header, key count,
    leaf entries' record numbers, leaf keys, interior keys and links."""
    regions = [("cdx-file-header", name, o) for o in list(range(0, 40)) + list(range(502, 512))]
    pages_seen = set()

    def node(offset, key_length):
        if offset in pages_seen or offset % 512 or offset + 512 > len(data):
            return
        pages_seen.add(offset)
        attributes, count = struct.unpack_from("<HH", data, offset)
        regions.extend(("cdx-node-header", name, offset + o) for o in (0, 1, 4, 5, 6, 7, 8, 9, 10, 11))
        regions.extend(("cdx-key-count", name, offset + o) for o in (2, 3))
        if attributes & 2:  # leaf
            width = data[offset + 23]
            regions.extend(("cdx-node-header", name, offset + o) for o in range(12, 24))
            if not 1 <= width <= 8 or 24 + count * width > 512:
                return
            record_bits = data[offset + 20]
            for i in range(count):
                entry = offset + 24 + i * width
                regions.extend(("cdx-leaf-record", name, entry + b) for b in range((record_bits + 7) // 8))
                regions.extend(("cdx-leaf-entry", name, entry + b)
                               for b in range((record_bits + 7) // 8, width))
            keys_from = offset + 24 + count * width
            regions.extend(("cdx-leaf-key", name, o) for o in range(keys_from, offset + 512)
                           if data[o] != 0)
            return
        entry_size = key_length + 8
        if count < 1 or 12 + count * entry_size > 512:
            return
        for i in range(count):
            entry = offset + 12 + i * entry_size
            regions.extend(("cdx-interior-key", name, entry + b) for b in range(key_length))
            regions.extend(("cdx-interior-link", name, entry + key_length + b) for b in range(8))
            child = struct.unpack_from(">I", data, entry + key_length + 4)[0]
            node(child, key_length)

    directory_root = struct.unpack_from("<I", data, 0)[0]
    directory_key = struct.unpack_from("<H", data, 12)[0]
    node(directory_root, directory_key)
    # Each tag's bytes are told apart (by the tag header's offset), so that
    # damage can be spread evenly over the tags rather than over the bytes.
    tagged = []
    # Tag headers: the directory's leaf entries name them.
    if directory_root + 512 <= len(data):
        count = struct.unpack_from("<H", data, directory_root + 2)[0]
        width = data[directory_root + 23]
        bits = data[directory_root + 20]
        for i in range(count if 1 <= width <= 8 else 0):
            value = int.from_bytes(data[directory_root + 24 + i * width:directory_root + 24 + (i + 1) * width], "little")
            header = value & ((1 << bits) - 1)
            if header % 512 or header + 1024 > len(data):
                continue
            start = len(regions)
            regions.extend(("cdx-tag-header", name, header + o)
                           for o in list(range(0, 16)) + list(range(92, 118)) + list(range(502, 512)))
            pool = header + 512 + struct.unpack_from("<H", data, header + 508)[0]
            length = struct.unpack_from("<H", data, header + 510)[0]
            regions.extend(("cdx-tag-expression", name, o) for o in range(pool, min(pool + length, len(data))))
            key_length = struct.unpack_from("<H", data, header + 12)[0]
            root = struct.unpack_from("<I", data, header)[0]
            if 1 <= key_length <= 240:
                node(root, key_length)
            tagged.extend((kind, f"{file_name}@{header}", offset)
                          for kind, file_name, offset in regions[start:])
            del regions[start:]
    return [(kind, name, offset, name) for kind, name, offset in regions] + \
        [(kind, group.split("@")[0], offset, group) for kind, group, offset in tagged]


# ---- The damaged copies ------------------------------------------------------

def plan(sample_files, other_edition, count, rng):
    """count damages, spread over the kinds of structure, then random bytes,
    cuts and other editions."""
    regions = defaultdict(list)  # kind: [(file, offset)]
    groups = defaultdict(lambda: defaultdict(list))  # kind: group: [(file, offset)]
    for file_name, data in sample_files.items():
        found = dbf_regions(file_name, data) if file_name.endswith(".dbf") else cdx_regions(file_name, data)
        for kind, name, offset, group in found:
            regions[kind].append((name, offset))
            groups[kind][group].append((name, offset))
    kinds = sorted(regions)
    damages = []
    # Another edition's index beside the table, with and without its stamp.
    for table in TABLES:
        damages.append({"kind": "other-edition", "file": table + ".cdx", "from": other_edition, "stamp": True})
        damages.append({"kind": "other-edition", "file": table + ".cdx", "from": other_edition, "stamp": False})
    while len(damages) < count:
        roll = rng.random()
        if roll < 0.08:
            name = rng.choice(sorted(sample_files))
            damages.append({"kind": "cut", "file": name, "length": rng.randrange(len(sample_files[name]))})
            continue
        if roll < 0.16:
            name = rng.choice(sorted(sample_files))
            offset = rng.randrange(len(sample_files[name]))
            kind = "random-byte"
        else:
            kind = kinds[len(damages) % len(kinds)]
            group = rng.choice(sorted(groups[kind]))
            name, offset = rng.choice(groups[kind][group])
        old = sample_files[name][offset]
        new = rng.choice([old ^ 0x01, old ^ 0x80, (old + 1) % 256, (old - 1) % 256, 0x00, 0xFF,
                          0x20, rng.randrange(256)])
        if new == old:
            new = old ^ 0x01
        damages.append({"kind": kind, "file": name, "offset": offset, "byte": new})
    return damages, regions


def region_of(damage, regions):
    """The kind of structure a byte change hit (random bytes included)."""
    if damage["kind"] != "random-byte":
        return damage["kind"]
    place = (damage["file"], damage["offset"])
    for kind, places in regions.items():
        if place in places:
            return kind
    return "unstructured"


def apply(damage, folder, sample_folder):
    path = os.path.join(folder, damage["file"])
    if damage["kind"] == "other-edition":
        shutil.copyfile(os.path.join(damage["from"], damage["file"]), path)
        if not damage["stamp"]:
            with open(path, "r+b") as f:
                f.seek(16)
                f.write(b"\0" * 23)
        return
    with open(path, "r+b") as f:
        if damage["kind"] == "cut":
            f.truncate(damage["length"])
        else:
            f.seek(damage["offset"])
            f.write(bytes([damage["byte"]]))


# ---- Running the lookups -----------------------------------------------------

def run(argv, env=None):
    try:
        p = subprocess.run(argv, capture_output=True, timeout=TIME_LIMIT, env=env)
    except subprocess.TimeoutExpired:
        return "hang", b"", b""
    if p.returncode < 0:
        return "crash", p.stdout, p.stderr
    return p.returncode, p.stdout, p.stderr


def cli_answers(bin_dir, data, batch_file):
    """Every query's answer through yarvel-lookup: a JSON line each."""
    tool = os.path.join(bin_dir, "yarvel-lookup")
    answers = []
    status, out, _ = run([tool, "--data", data + "/", "--json", "--batch", batch_file])
    if status in ("hang", "crash"):
        return [(status, None)] * len(VINS) + [(status, None)] * len(MODELS)
    lines = out.decode("utf-8", "replace").splitlines()
    for i in range(len(VINS)):
        answers.append(("ok", lines[i] if i < len(lines) else json.dumps({"result": "error"})))
    for year, make, model in MODELS:
        status, out, _ = run([tool, "--data", data + "/", "--json", "--date", "2006-07-01",
                              "--year", year, "--make", make, "--model", model])
        if status in ("hang", "crash"):
            answers.append((status, None))
        elif status == 3:
            answers.append(("ok", json.dumps({"result": "error"})))
        else:
            answers.append(("ok", out.decode("utf-8", "replace").strip()))
    return answers


def host_answers(program, windows, data_source):
    """Each host run's outcome through the real Ondrik, headless: the output
    data file, or none with the error it showed."""
    data = os.path.join(program, "Data")
    for entry in os.listdir(data):
        os.remove(os.path.join(data, entry))
    for entry in os.listdir(data_source):
        shutil.copyfile(os.path.join(data_source, entry), os.path.join(data, entry))
    env = {"WINDIR": windows, "HOME": windows, "LANG": "C", "LC_ALL": "C", "PATH": "/usr/bin:/bin",
           "QT_QPA_PLATFORM": "offscreen", "XDG_RUNTIME_DIR": windows}
    answers = []
    for switches in HOST_RUNS:
        output = os.path.join(data, "Ondrik.dat")
        status, _, err = run([os.path.join(program, "Ondrik")] + switches, env)
        if status in ("hang", "crash"):
            answers.append((status, None))
            continue
        text = err.decode("utf-8", "replace")
        if os.path.exists(output):
            with open(output, "rb") as f:
                answers.append(("ok", "file:" + f.read().decode("cp1252", "replace")))
            os.remove(output)
        elif "Error" in text or "corrupted" in text:
            answers.append(("ok", "error"))
        else:
            answers.append(("ok", "nofile"))
    return answers


def is_error(answer):
    if answer == "error":
        return True
    try:
        return json.loads(answer).get("result") == "error"
    except (ValueError, AttributeError):
        return False


def classify(got, baseline):
    status, answer = got
    if status in ("hang", "crash"):
        return status
    if answer == baseline:
        return "same"
    if is_error(answer):
        return "error"
    return "wrong"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", required=True, help="the build's bin folder (Ondrik, yarvel-lookup, Data/)")
    parser.add_argument("--sample", required=True, help="data/sample (schemas and CSVs)")
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=20261213)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--ondrik-every", type=int, default=1,
                        help="run Ondrik on every K-th copy (1: every copy)")
    parser.add_argument("--report", help="write every damage and its outcomes here (JSON lines)")
    args = parser.parse_args()
    rng = random.Random(args.seed)

    work = tempfile.mkdtemp(prefix="ondrik-damage-")
    try:
        sample_data = os.path.join(args.bin, "Data")
        files = sorted(f for f in os.listdir(sample_data) if f.endswith((".dbf", ".cdx")))
        sample_files = {f: open(os.path.join(sample_data, f), "rb").read() for f in files}

        # Another edition of the same data: every table's rows in reverse,
        # built by the same tool, so its indexes are valid for their own tables.
        other = os.path.join(work, "other")
        os.makedirs(other)
        for table in TABLES:
            with open(os.path.join(args.sample, table + ".csv"), encoding="utf-8") as f:
                lines = f.read().splitlines()
            with open(os.path.join(other, table + ".csv"), "w", encoding="utf-8") as f:
                f.write("\n".join([lines[0]] + lines[1:][::-1]) + "\n")
            status, out, err = run([os.path.join(args.bin, "dbfbuild"), os.path.join(args.sample, table + ".schema"),
                                    os.path.join(other, table + ".csv"), os.path.join(other, table + ".dbf")])
            if status != 0:
                sys.exit("dbfbuild failed: " + err.decode())

        with open(os.path.join(args.sample, "Yarvel.csv"), encoding="utf-8") as f:
            patterns = sorted({line.split(",", 1)[0] for line in f.read().splitlines()[1:]})
        VINS.extend(p.replace("&", "1") + "A123456" for p in patterns if len(p) == 10)
        batch = os.path.join(work, "batch.txt")
        with open(batch, "w") as f:
            f.write("".join(f"{vin},{DATE}\n" for vin in VINS))

        damages, regions = plan(sample_files, other, args.count, rng)

        # One program folder per worker: the program and its libraries, the
        # data copied in for every run.
        def program_folder(i):
            program = os.path.join(work, f"program{i}")
            windows = os.path.join(work, f"windows{i}")
            os.makedirs(os.path.join(program, "Data"))
            os.makedirs(windows)
            for f in os.listdir(args.bin):
                if f == "Ondrik" or (f.startswith("lib") and f.endswith(".so")):
                    shutil.copy2(os.path.join(args.bin, f), program)
            return program, windows

        folders = [program_folder(i) for i in range(args.jobs)]
        baseline_cli = [a for _, a in cli_answers(args.bin, sample_data, batch)]
        baseline_host = [a for _, a in host_answers(*folders[0], sample_data)]
        assert all(baseline_host[i].startswith("file:") for i in range(len(HOST_RUNS))), baseline_host

        def one(index):
            damage = damages[index]
            program, windows = folders[index % args.jobs]
            folder = os.path.join(work, f"copy{index}")
            shutil.copytree(sample_data, folder, ignore=shutil.ignore_patterns("Ondrik.dat*"))
            apply(damage, folder, sample_data)
            outcomes = [classify(a, b) for a, b in zip(cli_answers(args.bin, folder, batch), baseline_cli)]
            if index % args.ondrik_every == 0:
                outcomes += [classify(a, b) for a, b in zip(host_answers(program, windows, folder), baseline_host)]
            shutil.rmtree(folder)
            return index, outcomes

        # A worker owns its program folder: copies go to workers by index.
        results = {}
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            lanes = [list(range(lane, len(damages), args.jobs)) for lane in range(args.jobs)]
            futures = [pool.submit(lambda lane: [one(i) for i in lane], lane) for lane in lanes]
            for future in futures:
                for index, outcomes in future.result():
                    results[index] = outcomes

        totals = Counter()
        by_kind = defaultdict(Counter)
        wrong = []
        runs = 0
        report = open(args.report, "w") if args.report else None
        for index, damage in enumerate(damages):
            kind = region_of(damage, regions)
            outcomes = results[index]
            runs += len(outcomes)
            for outcome in outcomes:
                by_kind[kind][outcome] += 1
                if kind != "dbf-fieldbytes":
                    totals[outcome] += 1
            if report:
                report.write(json.dumps({"damage": {k: v for k, v in damage.items() if k != "from"},
                                         "region": kind, "outcomes": outcomes}) + "\n")
            if kind != "dbf-fieldbytes" and any(o in ("wrong", "crash", "hang") for o in outcomes):
                wrong.append((damage, kind, outcomes))
        if report:
            report.close()

        hosts = sum(1 for i in range(len(damages)) if i % args.ondrik_every == 0)
        processes = len(damages) * (1 + len(MODELS)) + hosts * len(HOST_RUNS)
        print(f"{len(damages)} damaged copies: {processes} runs of yarvel-lookup and Ondrik "
              f"(headless), {runs} answers compared")
        for kind in sorted(by_kind):
            counts = by_kind[kind]
            print(f"  {kind:20} " + "  ".join(f"{o} {counts[o]}" for o in ("same", "error", "wrong", "crash", "hang")))
        print("outside a record's field bytes: " +
              ", ".join(f"{o} {totals[o]}" for o in ("same", "error", "wrong", "crash", "hang")))
        for damage, kind, outcomes in wrong[:20]:
            shown = {k: v for k, v in damage.items() if k != "from"}
            print(f"  MISSED {kind}: {shown} -> {outcomes}")
        return 1 if wrong else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
