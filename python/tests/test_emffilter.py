"""The emffilter package over libemfhost: paths and bytes, the three calls,
and the errors a caller catches.

Run with the system Python: EMFHOST_LIBRARY names the library under test
(the build's), EMF_SAMPLE the bundled sample."""

import os
import pathlib
import tempfile
import unittest

import emffilter

SAMPLE = pathlib.Path(os.environ.get("EMF_SAMPLE", "tests/fixtures/sample.emf"))


class Render(unittest.TestCase):
    def test_path_and_bytes_give_the_same_svg(self):
        from_path = emffilter.render(SAMPLE)
        from_str = emffilter.render(str(SAMPLE))
        from_bytes = emffilter.render(SAMPLE.read_bytes())
        from_view = emffilter.render(memoryview(bytearray(SAMPLE.read_bytes())))
        self.assertTrue(from_path.startswith(b"<?xml"))
        self.assertIn(b"</svg>", from_path)
        self.assertEqual(from_path, from_str)
        self.assertEqual(from_path, from_bytes)
        self.assertEqual(from_path, from_view)

    def test_raster_formats_are_pictures(self):
        for fmt, magic in (("png", b"\x89PNG"), ("pdf", b"%PDF")):
            with self.subTest(format=fmt):
                out = emffilter.render(SAMPLE, format=fmt, width=200, background=0xFFFFFF)
                self.assertTrue(out.startswith(magic))
        png = emffilter.render(SAMPLE, format="png", width=200)
        self.assertEqual(int.from_bytes(png[16:20], "big"), 200)

    def test_bad_arguments(self):
        with self.assertRaises(ValueError):
            emffilter.render(SAMPLE, format="gif")
        with self.assertRaises(TypeError):
            emffilter.render(12)
        with self.assertRaises(TypeError):
            emffilter.render(SAMPLE, colour=1)


class Errors(unittest.TestCase):
    def test_a_cut_file_names_the_record_and_keeps_the_picture(self):
        cut = SAMPLE.read_bytes()[:700]
        with self.assertRaises(emffilter.AbortedError) as caught:
            emffilter.render(cut)
        e = caught.exception
        self.assertIsInstance(e, emffilter.EmfError)
        self.assertEqual(e.abort_code, 9)  # ABORT_BAD_DATA
        self.assertGreater(e.record_offset, 0)
        self.assertLess(e.record_offset, 700)
        self.assertIn("at record offset 0x%X" % e.record_offset, str(e))
        self.assertIn(b"</svg>", e.output)
        with self.assertRaises(emffilter.AbortedError) as caught:
            emffilter.trace(cut)
        self.assertIn(b"SOAbort", caught.exception.output)

    def test_other_failures(self):
        with self.assertRaises(emffilter.NotEmfError):
            emffilter.render(b"hello, world\n" * 20)
        with self.assertRaises(emffilter.NotEmfError):
            emffilter.info(b"")
        with self.assertRaises(emffilter.OpenError) as caught:
            emffilter.render("/nonexistent/picture.emf")
        self.assertIn("/nonexistent/picture.emf", str(caught.exception))
        self.assertIsInstance(caught.exception, OSError)
        with tempfile.TemporaryDirectory() as d:
            with self.assertRaises(emffilter.OpenError):
                emffilter.render(d)


class TraceAndInfo(unittest.TestCase):
    def test_trace_is_one_line_per_call(self):
        text = emffilter.trace(SAMPLE)
        lines = text.splitlines()
        self.assertTrue(lines[0].startswith("SOSetSectionKind"))
        self.assertTrue(any(line.startswith("SOEmitGraphic ") for line in lines))
        self.assertEqual(text, emffilter.trace(SAMPLE.read_bytes(), buffer_kb=1))

    def test_info_gives_the_header(self):
        i = emffilter.info(SAMPLE)
        self.assertEqual(i["file_size"], SAMPLE.stat().st_size)
        self.assertEqual(i["header_bytes"], i["file_size"])
        self.assertEqual(i["records"], i["header_records"])
        self.assertTrue(i["complete"])
        self.assertEqual(i["frame"], (0, 0, 378, 283))  # what the example host prints
        self.assertEqual(i["dpi"], (96, 95))

    def test_version(self):
        self.assertRegex(emffilter.version(), r"^\d+\.\d+\.\d+$")


if __name__ == "__main__":
    unittest.main()
