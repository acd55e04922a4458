#!/usr/bin/python3
# Walks the accessibility tree (AT-SPI) of the running program, as a screen reader
# sees it, and prints as JSON every control that takes keyboard focus but has no name.
import json
import sys
import time

import pyatspi

APP = sys.argv[1] if len(sys.argv) > 1 else 'com.vezodarevuv.rivori'
DEADLINE = time.monotonic() + 30


def find_app():
    while time.monotonic() < DEADLINE:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == APP:
                return app
        time.sleep(0.3)
    return None


def label_of(node):
    """A node's name, or the name its labelled-by relation gives it."""
    name = (node.name or '').strip()
    if name:
        return name
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                target = relation.getTarget(i)
                if target is not None and (target.name or '').strip():
                    return target.name.strip()
    return ''


def engine_viewport(node, role):
    """The web engine's own scrolling viewport around the page's document: no control of the
    page's, and a screen reader names the document inside it."""
    if role != 'scroll pane' or node.childCount != 1:
        return False
    try:
        child = node.getChildAtIndex(0)
        return child is not None and child.getRoleName() == 'document web' and bool((child.name or '').strip())
    except Exception:
        return False


def main():
    app = find_app()
    if app is None:
        print(json.dumps({'error': 'no accessible application named ' + APP}))
        return 1
    seen = 0
    unnamed = []
    stack = [(app, '')]
    while stack:
        node, path = stack.pop()
        try:
            role = node.getRoleName()
            states = node.getState()
            count = node.childCount
        except Exception:
            continue
        seen += 1
        if states.contains(pyatspi.STATE_FOCUSABLE) and not label_of(node) and not engine_viewport(node, role):
            attrs = {}
            try:
                attrs = dict(a.split(':', 1) for a in node.getAttributes() if ':' in a)
            except Exception:
                pass
            unnamed.append({'role': role, 'path': path[-160:], 'id': attrs.get('id', ''), 'class': attrs.get('class', '')})
        here = path + '/' + role + (('[' + node.name[:24] + ']') if node.name else '')
        for i in range(count - 1, -1, -1):
            try:
                child = node.getChildAtIndex(i)
            except Exception:
                continue
            if child is not None:
                stack.append((child, here))
    print(json.dumps({'nodes': seen, 'unnamed': unnamed}))
    return 0


sys.exit(main())
