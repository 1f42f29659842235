# Sourced by the packaging scripts: every time a package records (manual
# pages, changelog, file times in the archives) is the commit's, not the
# clock's, so that rebuilds of a commit give the same bytes
# (packaging/check-reproducible). A SOURCE_DATE_EPOCH already set wins.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if ! SOURCE_DATE_EPOCH="$(git -C "$(dirname "${BASH_SOURCE[0]}")" log -1 --format=%ct 2>/dev/null)"; then
    echo "$(basename "$0"): not a git checkout: set SOURCE_DATE_EPOCH for reproducible packages" >&2
    SOURCE_DATE_EPOCH=""
  fi
fi
if [ -n "$SOURCE_DATE_EPOCH" ]; then export SOURCE_DATE_EPOCH; fi
# Zip entries hold local times: the same zone everywhere.
export TZ=UTC
