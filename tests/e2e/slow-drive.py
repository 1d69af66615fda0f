#!/usr/bin/python3
"""A drive on which writes and name changes crawl until they are released, for the
cases that must watch the installer in the middle of a patch on any machine.

  slow-drive.py [--pace-ms N] [--pace-names-ms N] [--stop-at GLOB]
                [--stop-at-open GLOB [--stop-beside NAME]] [--one-thread]
                FOLDER MOUNTPOINT RELEASE-FILE

Mounts MOUNTPOINT as a FUSE file system that passes everything through to FOLDER.
While RELEASE-FILE does not exist:
  - every write call waits --pace-ms (default 25) before it goes through. A wait
    per call, not one long hold: the installer writes on its window's thread and
    answers the window between two pieces, so each piece must come back soon;
  - every link, rename and unlink waits --pace-names-ms (default 0) after it is
    done: the change shows in FOLDER while the caller still waits, so a case that
    watches FOLDER sees each step of a long run of them, however fast the disk;
  - a link or rename that makes a name matching GLOB (its last component, as
    fnmatch sees it) waits after it is done until RELEASE-FILE exists. Under Wine
    the wineserver makes every name change of its processes, so the whole server
    waits with it: the installer is caught right after that name appeared;
  - an open of an existing file matching --stop-at-open's GLOB (with
    --stop-beside, only while a file NAME lies in the same folder) makes
    RELEASE-FILE.waiting, then waits until RELEASE-FILE exists: the caller is
    caught right before it gets that file, with what it did before done.
Once RELEASE-FILE exists, everything goes at the speed of the folder below; when it
is removed again, the pacing starts over. --one-thread serves one call at a time,
which takes a run of thousands of small calls through in a good deal less time
(but a call held back then holds all others). Stays in the foreground until
unmounted (or ended by SIGTERM/SIGINT, which unmounts).

Runs under Debian's own Python: python3-fusepy installs the module there as
"fusepy" (pip's fusepy calls it "fuse").
"""
import argparse
import errno
import fnmatch
import os
import time

try:
    from fusepy import FUSE, FuseOSError, Operations
except ImportError:
    from fuse import FUSE, FuseOSError, Operations

STAT_FIELDS = ('st_atime_ns', 'st_ctime_ns', 'st_mtime_ns', 'st_gid', 'st_uid', 'st_mode', 'st_nlink',
               'st_size', 'st_blocks', 'st_ino')
STATVFS_FIELDS = ('f_bavail', 'f_bfree', 'f_blocks', 'f_bsize', 'f_favail', 'f_ffree', 'f_files', 'f_flag',
                  'f_frsize', 'f_namemax')


class Gate:
    """Holds writes and name changes back while the release file is missing."""

    STOP_POLL_SECONDS = 0.01

    def __init__(self, release_file, pace_seconds, names_pace_seconds, stop_at, stop_at_open=None, stop_beside=None):
        self.release_file = release_file
        self.pace_seconds = pace_seconds
        self.names_pace_seconds = names_pace_seconds
        self.stop_at = stop_at
        self.stop_at_open = stop_at_open
        self.stop_beside = stop_beside

    def released(self):
        # Looked up on every call: a case removes the file to slow the next run down.
        return os.path.exists(self.release_file)

    def pass_write(self):
        if self.pace_seconds > 0 and not self.released():
            time.sleep(self.pace_seconds)

    def before_open(self, real):
        if not self.stop_at_open or not fnmatch.fnmatch(os.path.basename(real), self.stop_at_open):
            return
        if self.stop_beside and not os.path.exists(os.path.join(os.path.dirname(real), self.stop_beside)):
            return
        if self.released():
            return
        open(self.release_file + '.waiting', 'w').close()
        while not self.released():
            time.sleep(self.STOP_POLL_SECONDS)

    def after_name_change(self, made=None):
        """Called once a name was made (made: its path) or removed."""
        if made is not None and self.stop_at and fnmatch.fnmatch(os.path.basename(made), self.stop_at):
            while not self.released():
                time.sleep(self.STOP_POLL_SECONDS)
        elif self.names_pace_seconds > 0 and not self.released():
            time.sleep(self.names_pace_seconds)


class SlowDrive(Operations):
    use_ns = True

    def __init__(self, folder, gate):
        self.folder = os.path.realpath(folder)
        self.gate = gate

    def _real(self, path):
        return os.path.join(self.folder, path.lstrip('/'))

    # ------------------------------------------------------------ names

    def getattr(self, path, fh=None):
        st = os.fstat(fh) if fh is not None else os.lstat(self._real(path))
        attrs = {field: getattr(st, field) for field in STAT_FIELDS}
        for field in ('st_atime', 'st_ctime', 'st_mtime'):
            attrs[field] = attrs.pop(field + '_ns')
        return attrs

    def access(self, path, mode):
        if not os.access(self._real(path), mode):
            raise FuseOSError(errno.EACCES)

    def readdir(self, path, fh):
        return ['.', '..'] + os.listdir(self._real(path))

    def readlink(self, path):
        return os.readlink(self._real(path))

    def mkdir(self, path, mode):
        os.mkdir(self._real(path), mode)

    def rmdir(self, path):
        os.rmdir(self._real(path))

    def unlink(self, path):
        os.unlink(self._real(path))
        self.gate.after_name_change()

    def rename(self, old, new):
        os.rename(self._real(old), self._real(new))
        self.gate.after_name_change(new)

    def symlink(self, target, source):
        os.symlink(source, self._real(target))

    def link(self, target, source):
        os.link(self._real(source), self._real(target))
        self.gate.after_name_change(target)

    def mknod(self, path, mode, dev):
        os.mknod(self._real(path), mode, dev)

    def chmod(self, path, mode):
        os.chmod(self._real(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self._real(path), uid, gid)

    def utimens(self, path, times=None):
        if times is None:
            os.utime(self._real(path))
        else:
            os.utime(self._real(path), ns=times)

    def statfs(self, path):
        st = os.statvfs(self._real(path))
        return {field: getattr(st, field) for field in STATVFS_FIELDS}

    # ------------------------------------------------------------ contents

    def open(self, path, flags):
        self.gate.before_open(self._real(path))
        return os.open(self._real(path), flags)

    def create(self, path, mode, fi=None):
        return os.open(self._real(path), os.O_RDWR | os.O_CREAT, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        self.gate.pass_write()
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        if fh is not None:
            os.ftruncate(fh, length)
        else:
            os.truncate(self._real(path), length)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        if datasync:
            os.fdatasync(fh)
        else:
            os.fsync(fh)

    def release(self, path, fh):
        os.close(fh)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--pace-ms', type=float, default=25.0)
    parser.add_argument('--pace-names-ms', type=float, default=0.0)
    parser.add_argument('--stop-at', default=None)
    parser.add_argument('--stop-at-open', default=None)
    parser.add_argument('--stop-beside', default=None)
    parser.add_argument('--one-thread', action='store_true')
    parser.add_argument('folder')
    parser.add_argument('mountpoint')
    parser.add_argument('release_file')
    args = parser.parse_args()
    gate = Gate(os.path.abspath(args.release_file), args.pace_ms / 1000.0, args.pace_names_ms / 1000.0,
                args.stop_at, args.stop_at_open, args.stop_beside)
    # big_writes: pieces of up to 128 KiB reach write() whole, not in 4 KiB pages.
    # use_ino: the folder's own inode numbers, so that two names of one file (a hard
    # link) show one file identity, as they do on NTFS.
    FUSE(SlowDrive(args.folder, gate), args.mountpoint, foreground=True, big_writes=True, use_ino=True,
         nothreads=args.one_thread, fsname='pelkor-slow-drive')


if __name__ == '__main__':
    main()
