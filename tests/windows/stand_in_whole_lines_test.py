"""inkprobe.exe under Wine with the stand-in Tablet PC service delivering a
long stroke as soon as the session has read the packet layout, with no
handshake: packets flow on the stylus thread while the main thread prints
the layout and the banner, as with a real stylus. Every line must arrive
whole: the lines of each thread appear in their own order, and no line is
made of pieces of both.

    stand_in_whole_lines_test.py BUILD_DIR INKPROBE_EXE STAND_IN_DLL
"""
import os
import time

import stand_in_e2e_test as stand_in

BATCHES = 40


def stroke():
    hover = [("inair", [[4000 + 20 * i, 3000 + 10 * i, 0, 5, -5]]) for i in range(BATCHES)]
    touch = [("packets", [[7000 + 20 * i, 4500 + 10 * i, 10 * i, 5, -5]]) for i in range(BATCHES)]
    return ([("inrange", [])] + hover + [("down", [[7000, 4500, 0, 5, -5]])] + touch +
            [("up", [[10000, 6000, 0, 5, -5]]), ("outofrange", [])])


def stylus_thread_lines(steps):
    """What the stylus thread prints for the stroke, in its order: for each
    packet the line with the layout, and the one before the session has
    published it (no centimetres, no names)."""
    lines = []
    for what, packets in steps:
        if what in stand_in.NOTIFICATIONS:
            name = "MyPlugin::" + stand_in.NOTIFICATIONS[what]
            lines.append((name, name))
            continue
        for i, (named, values) in enumerate(zip(stand_in.packet_lines(what == "packets", packets), packets)):
            prefix = ("D " if what == "packets" else "- ") if i == 0 else ""
            lines.append(tuple(stand_in.as_shown([named, prefix + "   n/a    n/a cm  " +
                                                  "".join(f"{v:5} " for v in values)])))
    return lines


def banner_came(run, timeout):
    """Whether the banner and the empty line after it came: a stylus
    thread's line may come between them (whole lines of both threads)."""
    end = time.monotonic() + timeout
    while True:
        text = stand_in.clean(run.raw)
        at = text.find("TO QUIT\n")
        if at >= 0 and "\n\n" in text[at + len("TO QUIT"):]:
            return True
        if time.monotonic() >= end:
            return False
        run.read_until("\0", 0.2)  # reads what comes for a moment


def main(build_dir, exe, dll):
    build_dir = os.path.abspath(build_dir)
    steps = stroke()
    description = os.path.join(build_dir, "stand-in-whole-lines.txt")
    with open(description, "w", encoding="utf-8") as f:
        f.write(stand_in.description_text(stroke=steps))
    stand_in.register(build_dir, dll, True)
    failures = []
    try:
        run = stand_in.terminal_run(build_dir, exe, {"INKPROBE_STAND_IN": stand_in.windows_path(description)},
                                    rows=2 * BATCHES + 200)
        if not run.read_until("MyPlugin::StylusOutOfRange", 120) or not banner_came(run, 30):
            failures.append("the stroke or the banner did not come")
        actual = run.quit(failures)
        alternatives = stylus_thread_lines(steps)
        main_thread = stand_in.as_shown(stand_in.expected_output(stroke=[]))
        known = {line for pair in alternatives for line in pair}
        seen_stylus = [line for line in actual if line in known]
        seen_main = [line for line in actual if line not in known]
        # Each packet's line in whichever form it came.
        stylus = [pair[1] if i < len(seen_stylus) and seen_stylus[i] == pair[1] else pair[0]
                  for i, pair in enumerate(alternatives)]
        if seen_stylus != stylus:
            failures.append("the stylus thread's lines differ:\n" + stand_in.side_by_side(stylus, seen_stylus, 90))
        if seen_main != main_thread:
            failures.append("the main thread's lines differ (or a line holds both threads' text):\n" +
                            stand_in.side_by_side(main_thread, seen_main, 90))
    finally:
        stand_in.register(build_dir, dll, False)
    return stand_in.verdict(failures)


if __name__ == "__main__":
    stand_in.run_script(main, __doc__)
