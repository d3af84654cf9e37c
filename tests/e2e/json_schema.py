"""The JSON Schema of `inkprobe --json` (report/json-lines.schema.json), for
the tests that check every line a run writes against it."""

import json
import os

import jsonschema

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCHEMA_PATH = os.path.join(ROOT, "report", "json-lines.schema.json")


def validator():
    with open(SCHEMA_PATH, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


def problems(lines_validator, objects):
    """One text per object the schema rejects."""
    found = []
    for number, o in enumerate(objects, 1):
        errors = sorted(lines_validator.iter_errors(o), key=lambda e: list(e.path))
        if errors:
            best = jsonschema.exceptions.best_match(errors)
            found.append("JSON line %d breaks the schema at %s: %s\n  %s" % (
                number, "/".join(str(p) for p in best.absolute_path) or "the top", best.message,
                json.dumps(o)[:400]))
    return found
