#!/bin/sh
# Generates the decimal-comma locale (de_DE.UTF-8) that the tests use to show
# that every number the program writes and reads keeps the C locale's format
# whatever the caller's locale. Needs Debian's `locales` package; without it
# (or without root) nothing is generated and those tests skip with a reason.
set -eu

LOCALE=de_DE.UTF-8

if locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "setup-test-locale: $LOCALE is there"
  exit 0
fi
if ! command -v locale-gen >/dev/null 2>&1 || [ ! -f /etc/locale.gen ]; then
  echo "setup-test-locale: the locales package is not installed; the locale tests will skip" >&2
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
# Uncomment the locale's line (or add it) and generate it.
if grep -q "^# *$LOCALE UTF-8" /etc/locale.gen; then
  $SUDO sed -i "s/^# *\($LOCALE UTF-8\)/\1/" /etc/locale.gen
elif ! grep -q "^$LOCALE UTF-8" /etc/locale.gen; then
  echo "$LOCALE UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
fi
$SUDO locale-gen
echo "setup-test-locale: $LOCALE generated"
