"""Render Windows Enhanced Metafiles (EMF) to SVG, PNG or PDF.

A thin layer over libemfhost (ctypes, no compiled extension)::

    import emffilter
    svg = emffilter.render("picture.emf")                  # bytes of an SVG document
    png = emffilter.render(data, format="png", width=800)  # from bytes in memory
    print(emffilter.info("picture.emf")["records"])
    text = emffilter.trace("picture.emf")                  # one line per host call

Every document is treated as hostile: a damaged file raises an EmfError
naming the record, never crashes the interpreter.  A file cut short or
damaged after some drawing raises AbortedError, whose ``output`` holds the
picture drawn before the damage.

libemfhost is found through ``$EMFHOST_LIBRARY`` (a path), else where the
package was installed beside it, else by the system's loader.
"""

import ctypes
import os

__all__ = [
    "render", "trace", "info", "version",
    "EmfError", "ModuleError", "OpenError", "NotEmfError", "AbortedError",
    "UnsupportedError", "WriteError",
]

# emfhost_status
_OK = 0
_ARGUMENT = 1
_MODULE = 2
_OPEN = 3
_NOT_EMF = 4
_ABORTED = 5
_NO_MEMORY = 6
_WRITE = 7
_BUFFER_TOO_SMALL = 8
_UNSUPPORTED = 9

_FORMATS = {"svg": 0, "png": 1, "pdf": 2}
_TRACE = 3


class EmfError(Exception):
    """A document could not be rendered.

    Attributes: ``status`` (the library's status number), ``abort_code``
    (the module's abort code, 0 when it did not abort), ``record_offset`` and
    ``record_type`` (the record being read at the abort), ``message``.
    """

    def __init__(self, status, message, abort_code=0, record_offset=0, record_type=0):
        super().__init__(message)
        self.status = status
        self.message = message
        self.abort_code = abort_code
        self.record_offset = record_offset
        self.record_type = record_type


class ModuleError(EmfError):
    """The filter module cannot be loaded."""


class OpenError(EmfError, OSError):
    """The input cannot be opened or read."""


class NotEmfError(EmfError, ValueError):
    """The input is not an enhanced metafile."""


class AbortedError(EmfError):
    """Reading stopped at a damaged record; ``output`` holds what was drawn before it."""

    output = b""


class UnsupportedError(EmfError):
    """The format is not available in this build of libemfhost."""


class WriteError(EmfError, OSError):
    """The output could not be written."""


_ERRORS = {
    _MODULE: ModuleError,
    _OPEN: OpenError,
    _NOT_EMF: NotEmfError,
    _ABORTED: AbortedError,
    _NO_MEMORY: MemoryError,
    _WRITE: WriteError,
    _UNSUPPORTED: UnsupportedError,
}


class _Error(ctypes.Structure):
    _fields_ = [
        ("status", ctypes.c_int),
        ("abort_code", ctypes.c_uint32),
        ("record_offset", ctypes.c_uint32),
        ("record_type", ctypes.c_uint32),
        ("message", ctypes.c_char * 256),
    ]


class _Options(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_uint32),
        ("width", ctypes.c_uint32),
        ("height", ctypes.c_uint32),
        ("dpi", ctypes.c_uint32),
        ("has_background", ctypes.c_uint32),
        ("background", ctypes.c_uint32),
        ("buffer_kb", ctypes.c_uint32),
    ]


class _Info(ctypes.Structure):
    _fields_ = [
        ("file_size", ctypes.c_uint64),
        ("version", ctypes.c_uint32),
        ("header_bytes", ctypes.c_uint32),
        ("header_records", ctypes.c_uint32),
        ("records", ctypes.c_uint64),
        ("frame", ctypes.c_int32 * 4),
        ("dpi_x", ctypes.c_uint32),
        ("dpi_y", ctypes.c_uint32),
        ("frame_01mm", ctypes.c_int32 * 4),
        ("bounds", ctypes.c_int32 * 4),
        ("device_pixels", ctypes.c_int32 * 2),
        ("device_mm", ctypes.c_int32 * 2),
        ("handles", ctypes.c_uint32),
        ("palette_entries", ctypes.c_uint32),
        ("walk_complete", ctypes.c_uint32),
    ]


def _library_candidates():
    env = os.environ.get("EMFHOST_LIBRARY")
    if env:
        return [env]
    found = []
    try:  # written at install: where libemfhost lies, relative to this folder
        from . import _installed

        here = os.path.dirname(os.path.abspath(__file__))
        found.append(os.path.normpath(os.path.join(here, _installed.LIBRARY)))
    except ImportError:
        pass
    found.append("libemfhost.so.0")
    return found


def _load():
    errors = []
    for candidate in _library_candidates():
        try:
            lib = ctypes.CDLL(candidate)
            break
        except OSError as e:
            errors.append(str(e))
    else:
        raise ModuleError(_MODULE, "cannot load libemfhost: " + "; ".join(errors))
    doc_p = ctypes.c_void_p
    err_p = ctypes.POINTER(_Error)
    lib.emfhost_version.restype = ctypes.c_char_p
    lib.emfhost_version.argtypes = []
    lib.emfhost_options_init.restype = None
    lib.emfhost_options_init.argtypes = [ctypes.POINTER(_Options)]
    lib.emfhost_open_file.restype = ctypes.c_int
    lib.emfhost_open_file.argtypes = [ctypes.c_char_p, ctypes.POINTER(doc_p), err_p]
    lib.emfhost_open_memory.restype = ctypes.c_int
    lib.emfhost_open_memory.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_uint,
                                        ctypes.POINTER(doc_p), err_p]
    lib.emfhost_close.restype = None
    lib.emfhost_close.argtypes = [doc_p]
    lib.emfhost_render_alloc.restype = ctypes.c_int
    lib.emfhost_render_alloc.argtypes = [doc_p, ctypes.c_int, ctypes.POINTER(_Options),
                                         ctypes.POINTER(ctypes.c_void_p),
                                         ctypes.POINTER(ctypes.c_size_t), err_p]
    lib.emfhost_free.restype = None
    lib.emfhost_free.argtypes = [ctypes.c_void_p]
    lib.emfhost_get_info.restype = ctypes.c_int
    lib.emfhost_get_info.argtypes = [doc_p, ctypes.POINTER(_Info), ctypes.c_size_t, err_p]
    return lib


_lib = None


def _library():
    global _lib
    if _lib is None:
        _lib = _load()
    return _lib


def _raise(err, output=b""):
    message = err.message.decode("utf-8", "replace")
    cls = _ERRORS.get(err.status, EmfError)
    if cls is MemoryError:
        raise MemoryError(message)
    e = cls(err.status, message, err.abort_code, err.record_offset, err.record_type)
    if isinstance(e, AbortedError):
        e.output = output
    raise e


class _Document:
    """An open document: a path, or bytes (copied by the library)."""

    def __init__(self, source):
        self._lib = _library()
        self._doc = ctypes.c_void_p()
        err = _Error()
        if isinstance(source, (bytes, bytearray, memoryview)):
            data = bytes(source)
            status = self._lib.emfhost_open_memory(data, len(data), 0, ctypes.byref(self._doc),
                                                   ctypes.byref(err))
        elif isinstance(source, (str, os.PathLike)):
            status = self._lib.emfhost_open_file(os.fsencode(source), ctypes.byref(self._doc),
                                                 ctypes.byref(err))
        else:
            raise TypeError("source must be a path or bytes, not " + type(source).__name__)
        if status != _OK:
            _raise(err)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._lib.emfhost_close(self._doc)
        self._doc = None

    def output(self, kind, options):
        data = ctypes.c_void_p()
        size = ctypes.c_size_t()
        err = _Error()
        status = self._lib.emfhost_render_alloc(self._doc, kind, ctypes.byref(options),
                                                ctypes.byref(data), ctypes.byref(size),
                                                ctypes.byref(err))
        try:
            out = ctypes.string_at(data, size.value) if data.value else b""
        finally:
            self._lib.emfhost_free(data)
        if status != _OK:
            _raise(err, out)
        return out

    def info(self):
        i = _Info()
        err = _Error()
        if self._lib.emfhost_get_info(self._doc, ctypes.byref(i), ctypes.sizeof(i),
                                      ctypes.byref(err)) != _OK:
            _raise(err)
        return {
            "file_size": i.file_size,
            "version": i.version,
            "header_bytes": i.header_bytes,
            "header_records": i.header_records,
            "records": i.records,
            "frame": tuple(i.frame),
            "dpi": (i.dpi_x, i.dpi_y),
            "frame_01mm": tuple(i.frame_01mm),
            "bounds": tuple(i.bounds),
            "device_pixels": tuple(i.device_pixels),
            "device_mm": tuple(i.device_mm),
            "handles": i.handles,
            "palette_entries": i.palette_entries,
            "complete": bool(i.walk_complete),
        }


def _options(width=0, height=0, dpi=96, background=None, buffer_kb=0):
    o = _Options()
    _library().emfhost_options_init(ctypes.byref(o))
    o.width, o.height, o.dpi, o.buffer_kb = width, height, dpi, buffer_kb
    if background is not None:
        o.has_background, o.background = 1, background
    return o


def render(source, format="svg", **options):
    """Render an EMF and return the picture file's bytes.

    source: a path (str or os.PathLike) or the file's bytes.
    format: "svg", "png" or "pdf".
    options (keywords): width, height (pixels, PNG and PDF; 0 keeps the
    proportions from the other side), dpi (PNG and PDF, default 96),
    background (0xRRGGBB; PNG and PDF are otherwise transparent), buffer_kb
    (the module's input buffer in KiB).

    Raises NotEmfError, AbortedError (``output`` holds what was drawn before
    the damaged record), OpenError, UnsupportedError, ModuleError, or
    TypeError / ValueError for bad arguments.
    """
    kind = _FORMATS.get(format)
    if kind is None:
        raise ValueError("format must be one of svg, png, pdf, not %r" % (format,))
    opts = _options(**options)
    with _Document(source) as doc:
        return doc.output(kind, opts)


def trace(source, buffer_kb=0):
    """The call trace of an EMF as text: one line per call the module makes on its host.

    Raises the errors of render(); AbortedError's ``output`` holds the trace
    up to the abort.
    """
    with _Document(source) as doc:
        return doc.output(_TRACE, _options(buffer_kb=buffer_kb)).decode("utf-8", "replace")


def info(source):
    """What an EMF's header says, as a dict.

    Keys: file_size, version, header_bytes, header_records, records (walked
    from the header to EMR_EOF), complete (the walk reached EMR_EOF), frame
    (the picture frame in device pixels), dpi (x, y), frame_01mm, bounds,
    device_pixels, device_mm, handles, palette_entries.
    """
    with _Document(source) as doc:
        return doc.info()


def version():
    """The version of libemfhost in use."""
    return _library().emfhost_version().decode()
