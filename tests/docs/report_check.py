#!/usr/bin/env python3
"""Judges --json reports by the shipped schema with Python's jsonschema: the
schema itself must be a valid 2020-12 schema, and each file given must hold
exactly one JSON object (nothing before or after it) that the schema takes.
Prints each fault and ends 1 when there is one."""
import json
import sys

import jsonschema


def main():
    schema_path, reports = sys.argv[1], sys.argv[2:]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    faults = 0
    for path in reports:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        try:
            report = json.loads(text)  # one value, whitespace around it at most
        except json.JSONDecodeError as e:
            print(f"{path}: not one JSON value: {e}")
            faults += 1
            continue
        if not text.endswith("}\n") or text.count("\n") != 1:
            print(f"{path}: not one object on one line")
            faults += 1
        for error in validator.iter_errors(report):
            print(f"{path}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
            faults += 1
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
