# Sourced by the scripts that run the suite as a person who is not root.
# Run by root they use the system user "zestaro-person" (made when missing)
# through setpriv; run by a person, that person.
#   choose_person       sets person, person_uid, person_gid and as_root
#   open_to_person DIR  gives the search bit for others to each folder above
#                       DIR that the person may not enter (the build and
#                       source trees carry their absolute paths into the
#                       programs, so they are used where they lie); each old
#                       mode goes into the array restore, for the caller's
#                       cleanup: for e in "${restore[@]}"; do chmod "${e%%:*}" "${e#*:}"; done
# open_to_person needs the caller's as_person.

choose_person() {
  if [ "$(id -u)" -eq 0 ]; then
    person=zestaro-person
    if ! id "$person" >/dev/null 2>&1; then
      useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$person"
    fi
    as_root=1
  else
    person="$(id -un)"
    as_root=0
  fi
  person_uid="$(id -u "$person")"
  person_gid="$(id -g "$person")"
}

open_to_person() {
  local dir="$1"
  while [ "$dir" != "/" ]; do
    dir="$(dirname "$dir")"
    if ! as_person test -x "$dir"; then
      restore+=("$(stat -c %a "$dir"):$dir")
      chmod o+x "$dir"
    fi
  done
}
