#!/usr/bin/python3
# usage: hung-folder-fs.py BACKING MOUNT FLAG
# A passthrough folder whose every call blocks while the file FLAG exists:
# a network home that stops answering, on demand (Debian: python3-fusepy, fuse3).
import errno, os, sys, time
sys.path.insert(0, '/usr/lib/python3/dist-packages')
from fusepy import FUSE, FuseOSError, Operations

class HoldFs(Operations):
    def __init__(self, root, flag):
        self.root, self.flag = root, flag
    def __call__(self, op, *args):
        while os.path.exists(self.flag):
            time.sleep(0.02)
        return super().__call__(op, *args)
    def _p(self, path):
        return os.path.join(self.root, path.lstrip('/'))
    def _err(self, f, *a):
        try:
            return f(*a)
        except OSError as e:
            raise FuseOSError(e.errno)
    def access(self, path, mode):
        if not os.access(self._p(path), mode): raise FuseOSError(errno.EACCES)
    def chmod(self, path, mode): return self._err(os.chmod, self._p(path), mode)
    def chown(self, path, uid, gid): return self._err(os.lchown, self._p(path), uid, gid)
    def getattr(self, path, fh=None):
        st = self._err(os.lstat, self._p(path))
        return {k: getattr(st, k) for k in ('st_atime', 'st_ctime', 'st_gid', 'st_mode', 'st_mtime',
                                             'st_nlink', 'st_size', 'st_uid', 'st_ino')}
    def readdir(self, path, fh): return ['.', '..'] + os.listdir(self._p(path))
    def readlink(self, path): return self._err(os.readlink, self._p(path))
    def mkdir(self, path, mode): return self._err(os.mkdir, self._p(path), mode)
    def rmdir(self, path): return self._err(os.rmdir, self._p(path))
    def unlink(self, path): return self._err(os.unlink, self._p(path))
    def symlink(self, target, source): return self._err(os.symlink, source, self._p(target))
    def rename(self, old, new): return self._err(os.rename, self._p(old), self._p(new))
    def link(self, target, source): return self._err(os.link, self._p(source), self._p(target))
    def utimens(self, path, times=None): return self._err(os.utime, self._p(path), times)
    def statfs(self, path):
        st = os.statvfs(self._p(path))
        return {k: getattr(st, k) for k in ('f_bavail', 'f_bfree', 'f_blocks', 'f_bsize', 'f_favail',
                                             'f_ffree', 'f_files', 'f_flag', 'f_frsize', 'f_namemax')}
    def open(self, path, flags): return self._err(os.open, self._p(path), flags)
    def create(self, path, mode, fi=None):
        return self._err(os.open, self._p(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)
    def read(self, path, size, offset, fh):
        os.lseek(fh, offset, 0); return os.read(fh, size)
    def write(self, path, data, offset, fh):
        os.lseek(fh, offset, 0); return os.write(fh, data)
    def truncate(self, path, length, fh=None):
        with open(self._p(path), 'r+') as f: f.truncate(length)
    def flush(self, path, fh): return 0
    def release(self, path, fh): return os.close(fh)
    def fsync(self, path, datasync, fh): return os.fsync(fh)
    def fsyncdir(self, path, datasync, fh): return 0

if __name__ == '__main__':
    root, mount, flag = sys.argv[1:4]
    FUSE(HoldFs(root, flag), mount, foreground=True, nothreads=False, allow_other=True)
