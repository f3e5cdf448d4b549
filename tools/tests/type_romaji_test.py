#!/usr/bin/python3
"""kiroe-type-romaji run as a process: options, defaults, warnings and errors.

    /usr/bin/python3 tools/tests/type_romaji_test.py --tool BUILD/tools/kiroe-type-romaji \
        --dict BUILD/kiroe.dict

Each case checks the exit status, standard output and standard error. The full
dictionary is needed (the idle re-rank and learning cases depend on its words); without
it the test is skipped (exit 77). Every data directory is a fresh temporary one, and the
defaults that depend on where the tool sits are checked on a copy of it placed in a
made-up build tree, so nothing is written into a real build directory.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
MINI = "今日はいいてんきですね"   # kyouhaiitenkidesune on the built-in mini dictionary
FULL = "今日はいい天気ですね"     # the same on the full dictionary
# With the installed model, the idle re-rank repairs this line; without a pause the
# first conversion stands.
PAUSE_LINE = "takasugitekaenai"
PAUSE_BEFORE = "高すぎて変えない"
PAUSE_AFTER = "高すぎて買えない"

failures = []


def run(tool, args, stdin="", env_extra=None, env_drop=("KIROE_DATA_DIR",)):
    env = {k: v for k, v in os.environ.items() if k not in env_drop}
    env.update(env_extra or {})
    p = subprocess.run([str(tool), *args], input=stdin, capture_output=True, text=True, env=env, timeout=120)
    return p.returncode, p.stdout, p.stderr


def check(name, got, want_rc, want_out=None, err_has=(), err_empty=False, out_has=()):
    rc, out, err = got
    problems = []
    if rc != want_rc:
        problems.append(f"exit {rc}, want {want_rc}")
    if want_out is not None and out != want_out:
        problems.append(f"stdout {out!r}, want {want_out!r}")
    # Messages are wrapped where they are long; what they say is compared, not where
    # the lines break.
    def flat(text):
        return " ".join(text.split())

    for s in out_has:
        if flat(s) not in flat(out):
            problems.append(f"stdout lacks {s!r}")
    for s in err_has:
        if flat(s) not in flat(err):
            problems.append(f"stderr lacks {s!r}")
    if err_empty and err:
        problems.append(f"stderr not empty: {err!r}")
    if problems:
        failures.append(f"{name}: " + "; ".join(problems) + f"\n    stdout={out!r}\n    stderr={err!r}")


def install_model(data_dir):
    subprocess.run(["bash", str(ROOT / "scripts/install-model.sh"), str(data_dir)],
                   check=True, capture_output=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--dict", required=True)
    a = ap.parse_args()
    tool, full = Path(a.tool).resolve(), Path(a.dict).resolve()
    if not full.is_file():
        print(f"skipped: no full dictionary at {full} (scripts/build-dict.sh makes it)")
        return 77

    tmp = Path(tempfile.mkdtemp())
    try:
        cases(tool, full, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    for f in failures:
        print("FAIL", f, file=sys.stderr)
    if not failures:
        print("kiroe-type-romaji: all cases pass")
    return 1 if failures else 0


def cases(tool, full, tmp):
    d = ["--dict", str(full)]
    no_data = ["--data-dir", ""]

    # --help and -h: the options and their defaults on standard output.
    for flag in ("--help", "-h"):
        check(flag, run(tool, [flag]), 0, err_empty=True,
              out_has=("usage: kiroe-type-romaji", "--dict PATH", "--data-dir DIR", "KIROE_DATA_DIR",
                       "build/data", "--pause", "Default: off", "--candidates", "Space key", "printable ASCII"))

    # A wrong command line: exit 2, nothing typed, the reason and the usage on stderr.
    for args, reason in ((["--bogus", "kyou"], "unknown option --bogus"),
                         (["--dict"], "--dict needs a value"),
                         (["kyou", "--data-dir"], "--data-dir needs a value")):
        check(f"usage {args}", run(tool, args), 2, want_out="", err_has=(reason, "usage: kiroe-type-romaji"))

    # Lines that are not romaji are refused before anything is typed or saved.
    for name, args, stdin, line_no in (("kanji argument", ["kyou", "今日"], "", 2),
                                       ("kana on stdin", [], "kyou\nきょう\n", 2),
                                       ("full-width letters", ["ｋｙｏｕ"], "", 1),
                                       ("tab", ["kyou\tha"], "", 1),
                                       ("CR line end", [], "kyou\r\n", 1)):
        data = tmp / f"refused-{line_no}-{len(stdin)}-{len(args)}"
        check(f"refused {name}", run(tool, [*d, "--data-dir", str(data), *args], stdin), 1, want_out="",
              err_has=(f"line {line_no} is not romaji",))
        if data.exists():
            failures.append(f"refused {name}: data directory {data} created")

    # The dictionary: a named file, an empty name (mini dictionary, said on stderr),
    # a file that cannot be opened.
    check("full dictionary", run(tool, [*d, *no_data, "kyouhaiitenkidesune"]), 0, want_out=FULL + "\n",
          err_empty=True)
    for blank in ("", "  "):
        check(f"--dict {blank!r}", run(tool, ["--dict", blank, *no_data, "kyouhaiitenkidesune"]), 0,
              want_out=MINI + "\n", err_has=("mini dictionary",))
    check("missing dictionary", run(tool, ["--dict", str(tmp / "none.dict"), *no_data, "kyou"]), 1, want_out="",
          err_has=("cannot open the dictionary",))

    # Defaults from the build tree the tool sits in: BUILD/kiroe.dict and BUILD/data,
    # KIROE_DATA_DIR before BUILD/data, --data-dir before both.
    fake = tmp / "fakebuild"
    (fake / "tools").mkdir(parents=True)
    (fake / "CMakeCache.txt").write_text("")
    copy = fake / "tools" / tool.name
    shutil.copy2(tool, copy)
    check("no dictionary in the build tree", run(copy, [*no_data, "kyouhaiitenkidesune"]), 0,
          want_out=MINI + "\n", err_has=(str(fake / "kiroe.dict"), "mini dictionary"))
    (fake / "kiroe.dict").symlink_to(full)
    check("default data directory", run(copy, ["kyouhaiitenkidesune"]), 0, want_out=FULL + "\n", err_empty=True)
    if not (fake / "data" / "config.json").is_file():
        failures.append("default data directory: BUILD/data/config.json not written")
    env_data = tmp / "env-data"
    check("KIROE_DATA_DIR", run(copy, ["kaigi "], env_extra={"KIROE_DATA_DIR": str(env_data)}), 0, err_empty=True)
    if not (env_data / "learning.tsv").is_file():
        failures.append("KIROE_DATA_DIR: nothing learned there")
    opt_data = tmp / "opt-data"
    check("--data-dir before KIROE_DATA_DIR",
          run(copy, ["--data-dir", str(opt_data), "kaigi"], env_extra={"KIROE_DATA_DIR": str(tmp / "unused")}), 0,
          err_empty=True)
    if (tmp / "unused").exists() or not opt_data.is_dir():
        failures.append("--data-dir did not take precedence over KIROE_DATA_DIR")

    # Outside a build tree there is no default dictionary or data directory; both are said.
    lone = tmp / "lone" / "bin"
    lone.mkdir(parents=True)
    shutil.copy2(tool, lone / tool.name)
    check("outside a build tree", run(lone / tool.name, ["kyouhaiitenkidesune"]), 0, want_out=MINI + "\n",
          err_has=("mini dictionary", "no data directory", "nothing is learned or saved"))

    # A blank --data-dir means none, quietly, as asked; a padded one is the folder inside.
    check("--data-dir blank", run(tool, [*d, "--data-dir", "  ", "kaigi"]), 0, want_out="会議\n", err_empty=True)
    padded = tmp / "padded"
    check("--data-dir padded", run(tool, [*d, "--data-dir", f" {padded} ", "kaigi"]), 0, want_out="会議\n",
          err_empty=True)
    if not (padded / "config.json").is_file():
        failures.append("--data-dir padded: nothing saved in the trimmed folder")

    # A data directory that cannot be one is refused, and the file in its way is kept.
    blocker = tmp / "blocker"
    blocker.write_text("keep me\n")
    check("data dir is a file", run(tool, [*d, "--data-dir", str(blocker), "kyou"]), 1, want_out="",
          err_has=("is not a directory",))
    check("data dir under a file", run(tool, [*d, "--data-dir", str(blocker / "data"), "kyou"]), 1, want_out="",
          err_has=("cannot create the data directory",))
    if blocker.read_text() != "keep me\n":
        failures.append("data dir is a file: the file was changed")

    # A space is the Space key: it steps to the second candidate, and the choice is
    # learned in the data directory (the next plain "kaigi" gives it), not without one.
    learn = tmp / "learn"
    rc, out, _ = run(tool, [*d, *no_data, "--candidates", "kaigi"])
    listed = out.splitlines()[0].split("] ", 1)[-1].split(" / ") if rc == 0 and " / " in out else []
    if len(listed) < 2 or out.splitlines()[-1] != listed[0]:
        failures.append(f"--candidates kaigi: no candidate list before the commit in {out!r}")
    else:
        first, second = listed[0], listed[1]
        check("space steps to the next candidate", run(tool, [*d, "--data-dir", str(learn), "kaigi "]), 0,
              want_out=second + "\n", err_empty=True)
        check("the space's choice is learned", run(tool, [*d, "--data-dir", str(learn), "kaigi"]), 0,
              want_out=second + "\n", err_empty=True)
        check("nothing learned without a data directory", run(tool, [*d, *no_data, "kaigi "]), 0,
              want_out=second + "\n", err_empty=True)
        check("nothing learned without a data directory (next run)", run(tool, [*d, *no_data, "kaigi"]), 0,
              want_out=first + "\n", err_empty=True)

    # --pause runs the idle re-rank with the data directory's model; without --pause,
    # or without a model, the first conversion is committed.
    # (Each run has its own data directory: what one commits is learned.)
    for name, flags, want in (("--pause with the model", ["--pause"], PAUSE_AFTER),
                              ("no pause with the model", [], PAUSE_BEFORE)):
        model_data = tmp / ("model-data" + "".join(flags))
        install_model(model_data)
        check(name, run(tool, [*d, "--data-dir", str(model_data), *flags, PAUSE_LINE]), 0,
              want_out=want + "\n", err_empty=True)
    broken = tmp / "broken-model" / "models"
    broken.mkdir(parents=True)
    (broken / "active_reranker.gguf").write_bytes(b"GGUF\3\0\0\0not a model")
    for name, data in (("--pause without a model", tmp / "no-model"), ("--pause with a broken model", broken.parent)):
        check(name, run(tool, [*d, "--data-dir", str(data), "--pause", PAUSE_LINE]), 0,
              want_out=PAUSE_BEFORE + "\n", err_has=("no re-ranking model loaded", "active_reranker.gguf"))
    check("--pause without a data directory", run(tool, [*d, *no_data, "--pause", PAUSE_LINE]), 0,
          want_out=PAUSE_BEFORE + "\n", err_has=("no re-ranking model loaded",))


if __name__ == "__main__":
    sys.exit(main())
