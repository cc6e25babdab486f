#!/usr/bin/python3
"""Checks answers of an HTTP API against its OpenAPI 3.1 description.

usage: openapi_check.py DESCRIPTION.json ANSWERS.jsonl

Each line of ANSWERS is {"method", "path", "status", "type", "body"}: one answer as a client got
it. Every answer must be described (its path, method, status and media type), and a JSON body
must validate against the schema described for it. Prints what does not hold and exits with 1.
"""
import json
import re
import sys

from jsonschema import Draft202012Validator


def resolve(document, item):
    while isinstance(item, dict) and "$ref" in item and len(item) == 1:
        target = document
        for part in item["$ref"].lstrip("#/").split("/"):
            target = target[part]
        item = target
    return item


def operation(document, method, path):
    for template, item in document["paths"].items():
        pattern = "/".join("[^/]+" if part.startswith("{") else re.escape(part) for part in template.split("/"))
        if re.fullmatch(pattern, path) and method.lower() in item:
            return item[method.lower()]
    return None


def problems(document, answer):
    where = f'{answer["method"]} {answer["path"]} {answer["status"]}'
    op = operation(document, answer["method"], answer["path"])
    if op is None:
        return [f"{where}: no such operation described"]
    responses = op["responses"]
    response = resolve(document, responses.get(str(answer["status"]), responses.get("default")))
    if response is None:
        return [f"{where}: status not described"]
    media = answer["type"].split(";")[0].strip()
    content = response.get("content", {})
    if media not in content:
        return [f"{where}: {media} not described (described: {', '.join(content)})"]
    if not media.endswith("json"):
        return []
    schema = dict(content[media]["schema"])
    schema["components"] = document["components"]  # so that "#/components/..." resolves
    try:
        body = json.loads(answer["body"])
    except json.JSONDecodeError as e:
        return [f"{where}: body is no JSON: {e}"]
    return [f"{where}: {error.message} at {list(error.absolute_path)}"
            for error in Draft202012Validator(schema).iter_errors(body)]


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        document = json.load(f)
    found = []
    count = 0
    with open(sys.argv[2], encoding="utf-8") as f:
        for line in f:
            if line.strip():
                count += 1
                found += problems(document, json.loads(line))
    for problem in found:
        print(problem)
    print(f"{count} answers checked, {len(found)} problems")
    return 1 if found or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
