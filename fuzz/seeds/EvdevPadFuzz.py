#!/usr/bin/env python3
"""Writes the seeds of the EvdevPadFuzz target: the eight axis ranges (X, Y,
Z, RX, RY, RZ, HAT0X, HAT0Y as minimum, maximum) of a pad, then its event
records (type, code, value) as the kernel reports them.

EvdevPadFuzz.py FOLDER
"""
import os
import struct
import sys

SYN, KEY, ABS = 0x00, 0x01, 0x03
REPORT, DROPPED = 0, 3
BTN_A, BTN_B, BTN_X, BTN_Y = 0x130, 0x131, 0x133, 0x134
BTN_TL, BTN_TR, BTN_TL2, BTN_TR2 = 0x136, 0x137, 0x138, 0x139
BTN_SELECT, BTN_START, BTN_THUMBL, BTN_THUMBR = 0x13A, 0x13B, 0x13D, 0x13E
BTN_DPAD_UP, BTN_DPAD_DOWN, BTN_DPAD_LEFT, BTN_DPAD_RIGHT = 0x220, 0x221, 0x222, 0x223
ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ, ABS_HAT0X, ABS_HAT0Y = 0, 1, 2, 3, 4, 5, 0x10, 0x11

STICK = (-32768, 32767)
TRIGGER = (0, 255)
HAT = (-1, 1)
ABSENT = (0, 0)


def ranges(*pairs):
    return b"".join(struct.pack("<ii", lo, hi) for lo, hi in pairs)


def event(kind, code, value):
    return struct.pack("<HHi", kind, code, value)


def report():
    return event(SYN, REPORT, 0)


# An xpad-like pad: sticks, analogue triggers, the d-pad as a hat.
XPAD = ranges(STICK, STICK, TRIGGER, STICK, STICK, TRIGGER, HAT, HAT)
# A pad without trigger axes or hat: BTN_TL2/BTN_TR2 and BTN_DPAD_* instead.
DIGITAL = ranges((0, 255), (0, 255), ABSENT, (0, 255), (0, 255), ABSENT, ABSENT, ABSENT)

SEEDS = {
    "buttons": XPAD + b"".join(event(KEY, code, 1) + report() + event(KEY, code, 0) + report()
                               for code in (BTN_A, BTN_B, BTN_X, BTN_Y, BTN_TL, BTN_TR, BTN_SELECT,
                                            BTN_START, BTN_THUMBL, BTN_THUMBR)),
    "sticks": XPAD + b"".join(event(ABS, axis, value) + report()
                              for axis in (ABS_X, ABS_Y, ABS_RX, ABS_RY)
                              for value in (-32768, -1, 0, 16384, 32767, 99999)),
    "triggers_and_hat": XPAD + b"".join(
        event(ABS, axis, value) + report()
        for axis, values in ((ABS_Z, (0, 128, 255, 300)), (ABS_RZ, (255, 0)),
                             (ABS_HAT0X, (-1, 1, 0)), (ABS_HAT0Y, (-1, 1, 0)))
        for value in values),
    "digital_pad": DIGITAL + b"".join(event(KEY, code, 1) + report() + event(KEY, code, 0) + report()
                                      for code in (BTN_TL2, BTN_TR2, BTN_DPAD_UP, BTN_DPAD_DOWN,
                                                   BTN_DPAD_LEFT, BTN_DPAD_RIGHT))
                   + event(ABS, ABS_X, 200) + report(),
    # Events lost in the kernel's buffer: the ones up to the next report are dropped.
    "dropped": XPAD + event(KEY, BTN_A, 1) + event(SYN, DROPPED, 0) + event(ABS, ABS_X, 1000)
               + report() + event(KEY, BTN_B, 1) + report() + report(),
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
