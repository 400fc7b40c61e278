"""Seeds for the fuzz targets, made from the real files of the data folder where those are
too long for the fuzzer's input limit or come in pairs; written into a folder of the caller's.

    python3 fuzz/make_seeds.py model|loads DATA_DIR OUT_DIR [LIMIT]

model: the current-generation models with their muscles, markers and geometry removed (the forces
list emptied), which changes nothing of their mechanics and brings them under the limit; the
frames, sockets and joint sets are all there.
loads: each external loads file and its data file as one input, as fuzz_loads reads it (the data
file named data.mot, its rows cut to stay under the limit).
"""

import glob
import os
import sys
import xml.etree.ElementTree as ET

SEPARATOR = "\n%%TORVANE-DATA%%\n"  # as in fuzz/FuzzInput.h
DROPPED = {"MarkerSet", "attached_geometry", "WrapObjectSet", "ContactGeometrySet", "ProbeSet", "ControllerSet",
           "VisibleObject", "geometry", "frame_geometry", "Appearance", "wrap_object_set", "display_preference"}


def stripped(element):
    for child in list(element):
        if child.tag in DROPPED:
            element.remove(child)
        elif child.tag == "ForceSet":
            objects = child.find("objects")
            if objects is not None:
                for force in list(objects):
                    objects.remove(force)
        else:
            stripped(child)
    if element.text is not None and not element.text.strip():
        element.text = None
    if element.tail is not None and not element.tail.strip():
        element.tail = None
    return element


def model_seeds(data, out, limit):
    for path in sorted(glob.glob(os.path.join(data, "**", "*.osim"), recursive=True)):
        try:
            root = ET.parse(path).getroot()
            version = int(root.get("Version", "0") or 0)
        except (ET.ParseError, ValueError):
            continue  # a file this reader does not take is a seed as it is
        if version < 40000:
            continue  # the older models fit whole, and are seeds as they are
        text = ET.tostring(stripped(root), encoding="unicode")
        if len(text) <= limit:
            name = os.path.relpath(path, data).replace(os.sep, "_")
            with open(os.path.join(out, "stripped-" + name), "w", encoding="utf-8") as file:
                file.write(text)


def loads_seeds(data, out, limit):
    for path in sorted(glob.glob(os.path.join(data, "**", "*.xml"), recursive=True)):
        try:
            root = ET.parse(path).getroot()
        except ET.ParseError:
            continue
        loads = root if root.tag == "ExternalLoads" else root.find("ExternalLoads")
        datafile = loads.find("datafile") if loads is not None else None
        if datafile is None or not (datafile.text or "").strip():
            continue
        with open(os.path.join(os.path.dirname(path), datafile.text.strip()), encoding="utf-8") as file:
            lines = file.read().splitlines(keepends=True)
        datafile.text = "data.mot"
        head = ET.tostring(root, encoding="unicode") + SEPARATOR
        end = next(i for i, line in enumerate(lines) if line.strip().lower() == "endheader")
        header, rows = lines[:end + 2], lines[end + 2:]
        kept = []
        size = len(head) + sum(map(len, header))
        for row in rows:
            if size + len(row) > limit:
                break
            kept.append(row)
            size += len(row)
        header = [f"nRows={len(kept)}\n" if line.startswith("nRows=") else line for line in header]
        name = os.path.relpath(path, data).replace(os.sep, "_")
        with open(os.path.join(out, "pair-" + name), "w", encoding="utf-8") as file:
            file.write(head + "".join(header) + "".join(kept))


def main():
    kind, data, out = sys.argv[1:4]
    limit = int(sys.argv[4]) if len(sys.argv) > 4 else 65536
    os.makedirs(out, exist_ok=True)
    {"model": model_seeds, "loads": loads_seeds}[kind](data, out, limit)


if __name__ == "__main__":
    main()
