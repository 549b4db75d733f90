#!/usr/bin/env python3
"""An MP4 that Kovrel writes plays in a browser.

Makes a short clip whose frames carry their numbers, encodes it with kovrel-cli to H.264 and AAC in MP4, serves
the file on 127.0.0.1 and opens tests/browser/playback.html in headless Chromium. The page plays the video to its
end, then seeks to frames across the clip, draws each to a canvas and reads its number off the blocks across the
top. The file passes when the browser plays it to its end, its duration is the clip's within 0.1 s, its
picture has the clip's size, every frame sought is the one at that time, and its streams are ones that every
browser plays, not only this one (H.264 of 8-bit 4:2:0 in a profile up to High, AAC-LC).

    browser_playback_test.py KOVREL_CLI                     the job through kovrel-cli, as the test suite runs it
    browser_playback_test.py --file MP4 SECONDS [WxH]       judge an MP4 made another way from a numbered clip
    browser_playback_test.py --judge-check                  the judge on MP4s ffmpeg makes, one good, some not

The browser is $KOVREL_CHROMIUM, else chromium on PATH; without one the test is skipped (exit 77).
"""

import http.server
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import urllib.parse

HERE = pathlib.Path(__file__).resolve().parent
MAKE_NUMBERED_CLIP = HERE.parent / "support" / "make-numbered-clip"
SKIP = 77
RATE = 25
SECONDS = 4
SIZE = (320, 240)
# The settings of a job that writes an MP4 a browser plays.
MP4_SETTINGS = {
    "container": "mp4",
    "video_format": "h264",
    "h26x_preset": "medium",
    "h26x_rate": "crf",
    "h26x_crf": "20",
    "audio_format": "aac",
    "audio_kbps": "160",
}
BROWSER_WAIT_S = 90


def find_chromium():
    named = os.environ.get("KOVREL_CHROMIUM")
    if named:
        return shutil.which(named)
    return shutil.which("chromium")


class Handler(http.server.BaseHTTPRequestHandler):
    """Serves the page and the video (with byte ranges, which a browser needs to seek), and takes the result."""

    routes = {}  # URL path -> file
    result = {}
    got_result = threading.Event()

    def do_GET(self):
        path = self.routes.get(urllib.parse.urlsplit(self.path).path)
        if path is None:
            self.send_error(404)
            return
        data = path.read_bytes()
        kind = "text/html; charset=utf-8" if path.suffix == ".html" else "video/mp4"
        first, last = 0, len(data) - 1
        asked = self.headers.get("Range", "")
        if asked.startswith("bytes=") and "," not in asked:
            start, _, end = asked[len("bytes=") :].partition("-")
            if start:
                first = int(start)
                last = min(int(end), last) if end else last
            elif end:
                first = max(len(data) - int(end), 0)
            if first > last:
                self.send_response(416)
                self.send_header("Content-Range", f"bytes */{len(data)}")
                self.end_headers()
                return
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {first}-{last}/{len(data)}")
        else:
            self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(last - first + 1))
        self.end_headers()
        try:
            self.wfile.write(data[first : last + 1])
        except (BrokenPipeError, ConnectionResetError):
            pass  # the browser stops reading once it has what it needs

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.send_response(204)
        self.end_headers()
        if urllib.parse.urlsplit(self.path).path == "/result" and not self.got_result.is_set():
            Handler.result = json.loads(body)
            self.got_result.set()

    def log_message(self, format, *args):
        pass


def browser_result(chromium, video, times, work):
    """What playback.html found of VIDEO in headless Chromium, or None when it said nothing in time."""
    Handler.routes = {"/playback.html": HERE / "playback.html", "/video.mp4": video}
    Handler.got_result.clear()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    query = urllib.parse.urlencode({"video": "/video.mp4", "times": ",".join(f"{t:.3f}" for t in times)})
    url = f"http://127.0.0.1:{server.server_address[1]}/playback.html?{query}"
    profile = tempfile.mkdtemp(prefix="chromium-", dir=work)
    command = [
        chromium,
        "--headless",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--autoplay-policy=no-user-gesture-required",
        "--mute-audio",
        f"--user-data-dir={profile}",
    ]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium's sandbox refuses to start as root
    command.append(url)
    log_path = work / "chromium.log"
    with open(log_path, "wb") as log:
        # A session of its own, so that the browser and every process it started end together.
        browser = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    try:
        Handler.got_result.wait(BROWSER_WAIT_S)
    finally:
        try:
            os.killpg(browser.pid, signal.SIGTERM)
            browser.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(browser.pid, signal.SIGKILL)
            browser.wait()
        except ProcessLookupError:
            pass
        server.shutdown()
        server.server_close()
    if not Handler.got_result.is_set():
        tail = log_path.read_text(errors="replace").splitlines()[-15:]
        print(f"the page reported nothing in {BROWSER_WAIT_S} s; Chromium's last lines:", *tail, sep="\n  ")
        return None
    return Handler.result


# Chromium decodes more than other browsers and hardware decoders do: what every one of them plays.
PLAYED_EVERYWHERE = {
    "video": {"codec_name": {"h264"}, "profile": {"Constrained Baseline", "Baseline", "Main", "High"},
              "pix_fmt": {"yuv420p", "yuvj420p"}},
    "audio": {"codec_name": {"aac"}, "profile": {"LC"}},
}


def stream_faults(video):
    """What in VIDEO's streams not every browser plays, one line each."""
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name,profile,pix_fmt", "-of", "json",
         str(video)], capture_output=True, text=True)
    if probe.returncode != 0:
        return [f"ffprobe cannot read {video.name}: {probe.stderr.strip()[-200:]}"]
    streams = json.loads(probe.stdout).get("streams", [])
    wrong = []
    for kind, allowed in PLAYED_EVERYWHERE.items():
        of_kind = [s for s in streams if s.get("codec_type") == kind]
        if len(of_kind) != 1:
            wrong.append(f"{len(of_kind)} {kind} streams, not 1")
            continue
        for key, values in allowed.items():
            if of_kind[0].get(key) not in values:
                wrong.append(f"the {kind} stream's {key} is {of_kind[0].get(key)}, not one of {sorted(values)}")
    return wrong


def faults(found, seconds, size, times):
    """What is wrong with what the browser found, one line each; none when the file plays as it should."""
    if "error" in found:
        return [f"{found['error']} (canPlayType for H.264 and AAC in MP4: \"{found.get('canPlayType', '')}\")"]
    wrong = []
    duration = found.get("duration")
    if not isinstance(duration, (int, float)) or abs(duration - seconds) > 0.1:
        wrong.append(f"the duration is {duration}, not {seconds} s within 0.1 s")
    if (found.get("width"), found.get("height")) != size:
        wrong.append(f"the picture is {found.get('width')}x{found.get('height')}, not {size[0]}x{size[1]}")
    if "ended" not in found.get("events", []):
        wrong.append(f"the video did not play to its end (events: {found.get('events')})")
    read = found.get("frames", [])
    if len(read) != len(times):
        wrong.append(f"{len(read)} frames drawn of {len(times)} sought")
    for t, frame in zip(times, read):
        expected = int(t * RATE)
        if frame["number"] != expected:
            wrong.append(f"at {t:.3f} s the frame drawn reads {frame['number']}, not {expected}")
        if frame["lit"] < 0.5:
            wrong.append(f"at {t:.3f} s the frame drawn is {frame['lit']:.0%} lit: the picture is missing")
    return wrong


def seek_times(seconds):
    """The middles of the first frame, of frames across the clip, and of the last."""
    frames = seconds * RATE
    return [(n + 0.5) / RATE for n in (0, 1, 37, frames // 2 + 3, frames - 2, frames - 1)]


def encode_with_kovrel(cli, work):
    source = work / "numbered.mpg"
    subprocess.run([str(MAKE_NUMBERED_CLIP), str(source), str(SECONDS), "mpeg2ps", f"{SIZE[0]}x{SIZE[1]}"], check=True)
    destination = work / "numbered.mp4"
    command = [cli, "encode", "--set", f"srcfile={source}", "--set", f"destfile={destination}"]
    for name, value in MP4_SETTINGS.items():
        command += ["--set", f"{name}={value}"]
    env = dict(os.environ, XDG_CONFIG_HOME=str(work / "config"), XDG_CACHE_HOME=str(work / "cache"))
    run = subprocess.run(command, cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    said = (run.stdout + run.stderr).strip().splitlines()
    if not destination.is_file() or destination.stat().st_size == 0:
        print(f"kovrel-cli wrote no {destination.name} (exit {run.returncode}):", *said[-5:], sep="\n  ")
        return None
    if run.returncode != 0:
        print(f"kovrel-cli exited {run.returncode} after writing {destination.name}:", *said[-5:], sep="\n  ")
        return None
    return destination


def judge(chromium, video, seconds, size, work):
    """What the browser found of VIDEO, and what is wrong with it, one line each (none when it plays as it
    should)."""
    times = seek_times(seconds)
    found = browser_result(chromium, video, times, work)
    if found is None:
        return {}, ["the browser reported nothing"]
    print(f"the browser found in {video.name}:", json.dumps(found))
    return found, faults(found, seconds, size, times) + stream_faults(video)


# MP4s that ffmpeg makes from the numbered clip, each with a fault the judge must find (a part of what it says),
# and one without: the judge through the real browser, on faults a job could make.
FFMPEG_CASES = [
    ("good", [], None),
    # The length kept, one frame lost: every frame from there on is shown a place early.
    ("drops frame 37", ["-vf", "select='not(eq(n,37))',setpts=N/25/TB"], "at 1.500 s the frame drawn reads 38"),
    ("4:4:4 picture", ["-pix_fmt", "yuv444p"], "pix_fmt is yuv444p"),
    ("no sound", ["-an"], "0 audio streams"),
    # The index first, so that the browser opens the file and the cut falls in the pictures.
    ("cut short", ["-movflags", "+faststart"], "the video element failed"),
]


def judge_check(chromium, work):
    source = work / "numbered.mpg"
    subprocess.run([str(MAKE_NUMBERED_CLIP), str(source), str(SECONDS), "mpeg2ps", f"{SIZE[0]}x{SIZE[1]}"], check=True)
    failed = False
    for number, (name, options, expected) in enumerate(FFMPEG_CASES):
        video = work / f"case-{number}.mp4"
        subprocess.run(
            ["ffmpeg", "-nostdin", "-v", "error", "-i", str(source), "-c:v", "libx264", "-crf", "20",
             "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "160k", *options, "-y", str(video)], check=True)
        if name == "cut short":
            video.write_bytes(video.read_bytes()[: video.stat().st_size * 6 // 10])
        _, wrong = judge(chromium, video, SECONDS, SIZE, work)
        if expected is None:
            verdict = "judged good" if not wrong else "judged wrong: " + "; ".join(wrong)
            failed |= bool(wrong)
        else:
            caught = any(expected in line for line in wrong)
            verdict = f"caught: {expected}" if caught else "not caught; the judge said: " + ("; ".join(wrong) or "good")
            failed |= not caught
        print(f"{name}: {verdict}")
    return 1 if failed else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--judge-check":
        cli, video, seconds, size = None, None, SECONDS, SIZE
    elif len(argv) == 2:
        cli, video, seconds, size = argv[1], None, SECONDS, SIZE
    elif len(argv) in (4, 5) and argv[1] == "--file":
        cli, video, seconds = None, pathlib.Path(argv[2]).resolve(), int(argv[3])
        size = SIZE if len(argv) == 4 else tuple(int(v) for v in argv[4].split("x"))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    chromium = find_chromium()
    if chromium is None:
        named = os.environ.get("KOVREL_CHROMIUM")
        where = f'KOVREL_CHROMIUM names "{named}", which cannot be found' if named else "no chromium on PATH"
        print(f"skipped: {where}: install Debian's chromium package, or name the browser in KOVREL_CHROMIUM")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="kovrel-browser-") as name:
        work = pathlib.Path(name)
        if argv[1] == "--judge-check":
            return judge_check(chromium, work)
        if video is None:
            video = encode_with_kovrel(cli, work)
            if video is None:
                return 1
        found, wrong = judge(chromium, video, seconds, size, work)
        for line in wrong:
            print("wrong:", line)
        if wrong:
            return 1
        print(f"{video.name} plays in {os.path.basename(chromium)} to its end: {found['duration']} s, "
              f"{found['width']}x{found['height']}, every frame sought is the one at its time")
        return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
