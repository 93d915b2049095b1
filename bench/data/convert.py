#!/usr/bin/env python3
"""Converts the outside hand-landmark sets into the one CSV shape accuracy_bench reads.

Each set ends up as bench/data/<set>/landmarks.csv:

    # aspect: <width / height of the frame the coordinates are normalised to>
    # role: tuning | report
    label,x0,y0,x1,y1,...,x20,y20

one row per captured hand, in the order the source recorded them, with MediaPipe's 21 landmarks
normalised to the frame (0..1 across, 0..1 down, as the landmark model gives them). The bench turns a
row into a hand observation as the engine does (y flipped to grow upward). Sets whose source keeps only
wrist-relative shapes are placed in the middle of a square frame; the shape is unchanged.

Run from the repository root with a checkout (or unpacked copy) of each source, e.g.
    bench/data/convert.py keypoint <kinivi/hand-gesture-recognition-mediapipe checkout>
    bench/data/convert.py asl-digits <Kazuhito00/hand-keypoint-classification-model-zoo checkout>
    bench/data/convert.py asl-alphabet <borisgraudt/asl-ai checkout>
    bench/data/convert.py webcam-3 <daniel-marcus/neuralnetvis checkout>
Each folder's README.md names the source, its commit and licence. Python 3 standard library only.
"""

import array
import csv
import os
import struct
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
# Wrist-relative shapes scaled so that the farthest joint lies this far from the frame's centre.
SPREAD = 0.4


def write(name, role, aspect, rows):
    folder = os.path.join(HERE, name)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "landmarks.csv"), "w", newline="") as out:
        out.write(f"# aspect: {aspect:.6g}\n# role: {role}\n")
        out.write("label," + ",".join(f"x{i},y{i}" for i in range(21)) + "\n")
        for label, points in rows:
            out.write(label + "," + ",".join(f"{v:.4f}" for p in points for v in p) + "\n")
    print(f"{name}: {len(rows)} rows")


def relative_keypoints(path, labels):
    """The hand-gesture-recognition-using-mediapipe shape: class index, then 21 (x, y) pixel offsets from
    the wrist divided by the largest absolute offset. Pixels are square, so the frame is too."""
    rows = []
    with open(path, newline="") as f:
        for record in csv.reader(f):
            if not record:
                continue
            values = [float(v) for v in record[1:43]]
            points = [(0.5 + SPREAD * values[2 * j], 0.5 + SPREAD * values[2 * j + 1]) for j in range(21)]
            rows.append((labels[int(record[0])], points))
    return rows


def npy(data):
    """A little-endian float NumPy array as a flat list (enough for the files read here)."""
    header_length = struct.unpack("<H", data[8:10])[0]
    header = data[10 : 10 + header_length].decode("latin1")
    values = array.array("d" if "<f8" in header else "f")
    values.frombytes(data[10 + header_length :])
    return list(values)


def keypoint(source):
    # Open, Close, Pointer, OK: one person's webcam recordings (kinivi's copy adds OK to Kazuhito00's set).
    labels = ["open", "close", "pointer", "ok"]
    rows = relative_keypoints(os.path.join(source, "model/keypoint_classifier/keypoint.csv"), labels)
    write("keypoint", "tuning", 1.0, rows)


def asl_digits(source):
    # ASL numbers 0 to 9 as signed to a webcam (the zoo's DiaboloKiat set; its label file also lists
    # letters, which have no rows).
    labels = [f"digit-{i}" for i in range(10)]
    rows = relative_keypoints(os.path.join(source, "model/DiaboloKiat/keypoint.csv"), labels)
    write("asl-digits", "report", 1.0, rows)


def asl_alphabet(source, per_letter=60):
    # The first `per_letter` recorded frames of each letter, in recording order. Each file holds the 21
    # (x, y, z) landmarks minus the wrist, divided by the largest 3-D distance from the wrist; x and y are
    # in frame units of a webcam frame taken to be 4:3 (OpenCV's default capture size, 640x480).
    root = os.path.join(source, "data/raw_gestures")
    aspect = 4.0 / 3.0
    rows = []
    for letter in sorted(os.listdir(root)):
        files = sorted(os.listdir(os.path.join(root, letter)), key=lambda n: int(n.split("_")[1].split(".")[0]))
        for name in files[:per_letter]:
            with open(os.path.join(root, letter, name), "rb") as f:
                v = npy(f.read())
            # Back to a frame: keep the x:y proportions of the source's frame units.
            points = [(0.5 + SPREAD * v[3 * j], 0.5 + SPREAD * v[3 * j + 1]) for j in range(21)]
            rows.append((letter, points))
    write("asl-alphabet", "report", aspect, rows)


def webcam_3(source):
    # Thumbs up, OK and horns, 20 consecutive webcam frames each, raw landmarks of a 4:3 camera.
    folder = os.path.join(source, "public/data/hand-pose")
    with zipfile.ZipFile(os.path.join(folder, "x_train.npz")) as z:
        x = npy(z.read("arr_0.npy"))
    with zipfile.ZipFile(os.path.join(folder, "y_train.npz")) as z:
        y = z.read("arr_0.npy")
        y = list(y[10 + struct.unpack("<H", y[8:10])[0] :])
    labels = ["thumbs-up", "ok", "horns"]
    rows = []
    for i, label in enumerate(y):
        points = [(x[i * 63 + 3 * j], x[i * 63 + 3 * j + 1]) for j in range(21)]
        rows.append((labels[label], points))
    write("webcam-3", "report", 4.0 / 3.0, rows)


SETS = {"keypoint": keypoint, "asl-digits": asl_digits, "asl-alphabet": asl_alphabet, "webcam-3": webcam_3}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in SETS:
        sys.exit(f"usage: {sys.argv[0]} {{{'|'.join(SETS)}}} SOURCE_CHECKOUT")
    SETS[sys.argv[1]](sys.argv[2])
