#!/bin/sh
# Prints the classic games' search and generation figures (see classic.js).
cd "$(dirname "$0")/.." && exec node bench/classic.js
