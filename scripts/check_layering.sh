#!/usr/bin/env bash
# Fails when a source file outside src/ui and src/app includes a Qt Widgets header: the logic
# must build and run without a window.
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}
hits=$(grep -rnE '#include *<(QtWidgets/|Q(Widget|Application|MainWindow|Dialog|MessageBox|TableView|LineEdit|PushButton|CheckBox|Label|FileDialog|ToolTip|StatusBar|TabWidget|GroupBox|PlainTextEdit|TextEdit|AbstractButton|HeaderView)\b)' \
  "$src" --include='*.h' --include='*.cpp' | grep -vE "^$src/(ui|app)/" || true)
if [ -n "$hits" ]; then
  echo "Qt Widgets used outside src/ui and src/app:"
  echo "$hits"
  exit 1
fi
echo "layering ok"
