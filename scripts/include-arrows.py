#!/usr/bin/env python3
"""Print the include arrows between the top folders of the tree.

usage: include-arrows.py [--all] [--files FROM TO] [REPO]

Each line is `from -> to  N`: N #include "to/..." lines in the files of
folder `from`. An arrow that also runs the other way is marked `(both ways)`.
By default only the product's folders are read; --all adds tests/ and bench/,
each of their subfolders counted on its own (tests/app, tests/cli, ...).
--files FROM TO lists the includes behind one arrow instead.
The files are the ones git tracks, as they are in the working tree.
"""
import os
import re
import subprocess
import sys
from collections import Counter

SOURCE_ENDINGS = ('.c', '.cc', '.cpp', '.h', '.hpp')
NOT_PRODUCT = ('tests', 'bench')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+/[^"]+)"', re.M)


def folder_of(path, with_tests):
    parts = path.split('/')
    if len(parts) < 2:
        return None
    if parts[0] in NOT_PRODUCT:
        if not with_tests:
            return None
        return '/'.join(parts[:2]) if len(parts) > 2 else parts[0]
    return parts[0]


def tracked_sources(repo):
    names = subprocess.run(['git', '-C', repo, 'ls-files', '-z'], check=True,
                           capture_output=True).stdout.decode().split('\0')
    return [n for n in names if n.endswith(SOURCE_ENDINGS)]


def includes(repo, with_tests):
    """(from folder, to folder, file, included path) for every cross-folder include."""
    for path in tracked_sources(repo):
        source = folder_of(path, with_tests)
        full = os.path.join(repo, path)
        if source is None or not os.path.isfile(full):
            continue
        with open(full, encoding='utf-8', errors='replace') as f:
            text = f.read()
        for match in INCLUDE.finditer(text):
            target = folder_of(match.group(1), True)
            if target and target != source and os.path.isdir(os.path.join(repo, target)):
                yield source, target, path, match.group(0).strip()


def main(argv):
    with_tests = '--all' in argv
    argv = [a for a in argv if a != '--all']
    pair = None
    if argv[:1] == ['--files']:
        if len(argv) < 3:
            print(__doc__.strip(), file=sys.stderr)
            return 2
        pair, argv = (argv[1], argv[2]), argv[3:]
    repo = argv[0] if argv else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')

    found = list(includes(repo, with_tests or (pair is not None and pair[0].startswith(NOT_PRODUCT))))
    if pair:
        for source, target, path, line in found:
            if (source, target) == pair:
                print(f'{path}: {line}')
        return 0

    arrows = Counter((source, target) for source, target, _, _ in found)
    for (source, target), count in sorted(arrows.items()):
        both = '  (both ways)' if (target, source) in arrows else ''
        print(f'{source} -> {target}  {count}{both}')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
