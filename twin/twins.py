import fitz  # The module as plain Python: every line that src/ names for a traceback entry is the line of
from PIL import Image  # the same statement here, so the twins' entries are the module's. The tests hold each
import os  # entry and notice against them, the benchmarks time the module beside them. Their globals
import flet as ft  # mirror the module's namespace.


original_width = None
original_height = None
original_ratio = None

def select_image(e, image_field, width_field, height_field):
    global original_width, original_height, original_ratio

    if e.files:
        image_path = e.files[0].path
        image_field.value = image_path


        with Image.open(image_path) as img:
            original_width, original_height = img.size
            dpi = img.info.get("dpi", (72, 72))[0]

            width_mm = round(original_width / dpi * 25.4, 2)
            height_mm = round(original_height / dpi * 25.4, 2)

            original_ratio = original_width / original_height

            width_field.value = str(width_mm)
            height_field.value = str(height_mm)

    image_field.update()
    width_field.update()
    height_field.update()


def select_pdf(e, pdf_field):

    if e.files:
        pdf_field.value = e.files[0].path
    pdf_field.update()

def select_directory(e, save_field):

    if e.path:
        save_field.value = e.path
    save_field.update()


def mm_to_pt(mm):

    return mm * 2.834


def get_unique_filename(directory, base_name):

    base_path = os.path.join(directory, base_name)
    if not os.path.exists(base_path):
        return base_path
    i = 1
    while os.path.exists(os.path.join(directory, f"{base_name}_{i}.pdf")):
        i += 1
    return os.path.join(directory, f"{base_name}_{i}.pdf")


def update_image_size(e, is_width, image_width, image_height):

    try:

        if is_width and image_width.value:
            width_mm = float(image_width.value)
            image_height.value = str(round(width_mm / original_ratio, 2))
        elif not is_width and image_height.value:
            height_mm = float(image_height.value)
            image_width.value = str(round(height_mm * original_ratio, 2))
    except ValueError:
        pass

    image_width.update()
    image_height.update()


def show_dialog(page, message):

    dlg = ft.AlertDialog(title=ft.Text(message))
    page.dialog = dlg
    page.open(page.dialog)
    page.update()

def confirm_exit(page):

    def on_yes(e):
        page.close(page.dialog)

        page.window.destroy()

    def on_no(e):
        page.close(page.dialog)
        page.update()

    dlg = ft.AlertDialog(
        title=ft.Text("アプリを終了しますか？"),
        actions=[
            ft.TextButton("はい", on_click=on_yes),
            ft.TextButton("いいえ", on_click=on_no),
        ],
    )

    page.dialog = dlg
    page.open(page.dialog)
    page.update()


def process_pdf(pdf_path, image_path, save_path, x_mm, y_mm, width_mm, height_mm, target_pages, page_interval, page):

    if not pdf_path or not image_path:
        show_dialog(page, "【ERROR】PDFと画像の両方を指定してください")
        return

    doc = _whole(fitz.open(pdf_path))
    total_pages = len(doc)

    try:
        x, y = mm_to_pt(float(x_mm)), mm_to_pt(float(y_mm))
        width, height = mm_to_pt(float(width_mm)), mm_to_pt(float(height_mm))
    except ValueError:
        show_dialog(page, "【ERROR】数値が正しく入力されていません")
        return

    pages_to_insert = set()
    if not target_pages and not page_interval:
        show_dialog(page, "【ERROR】指定ページまたはページ毎を数字で入力してください")
        return
    if target_pages:
        pages_to_insert.update(
            [int(p) - 1 for p in target_pages.split(",") if p.isdigit() and 1 <= int(p) <= total_pages])
    if page_interval:
        interval = int(page_interval)
        pages_to_insert.update(range(interval - 1, total_pages, interval))

    for page_num in pages_to_insert:
        try:
            pdf_page = doc[page_num]
            rect = fitz.Rect(x, y, x + width, y + height)
            print(f"DEBUG: Inserting image at {rect}")
            _insert_upright(pdf_page, rect, image_path)
        except Exception as e:
            show_dialog(page, f"【ERROR】ページ {page_num + 1} への画像挿入に失敗: {e}")
            return

    directory = save_path if save_path else os.getcwd()
    base_name = "output.pdf"
    unique_filename = get_unique_filename(directory, base_name)

    try:
        unique_filename = _claimed_save(doc, unique_filename, directory, base_name)
        doc.close()
        print(f"処理完了: {unique_filename}")

        show_dialog(page, f"PDF出力完了: {unique_filename}")
    except Exception as e:
        show_dialog(page, f"【ERROR】PDFの保存に失敗: {e}")


def _whole(doc):
    """Step 119 of process_pdf: in a document that the library repaired on
    opening, each page whose object the repair did not find (beyond the
    objects found, or a number below that holds no object) becomes an
    empty page of the size the library gives it, in its place; the objects
    the stamps add would otherwise take the numbers beyond, and the tree
    would name them as pages, or name nulls."""
    if getattr(doc, "is_repaired", False):
        found = doc.xref_length()
        missing = [number for number in range(len(doc))
                   if not 0 < (xref := doc.page_xref(number)) < found or not doc.xref_get_keys(xref)]
        for before, number in enumerate(missing):
            box = doc[number + before].mediabox
            doc.new_page(number + before, width=box.width, height=box.height)
        if missing:
            doc.delete_pages([number + before + 1 for before, number in enumerate(missing)])
    return doc


def _insert_upright(pdf_page, rect, image_path):
    """Step 145 of process_pdf: on a turned page the rectangle, asked for as a
    viewer shows the page, is mapped back and moved onto the part of the page
    that a viewer shows, and the image turned with the page."""
    rotation = getattr(pdf_page, "rotation", 0)
    if rotation:
        pdf_page.insert_image(_unturned(pdf_page, rect), filename=image_path, rotate=rotation)
    else:
        pdf_page.insert_image(rect, filename=image_path)


def _unturned(pdf_page, rect):
    unturn, box, media = pdf_page.derotation_matrix, pdf_page.cropbox, pdf_page.mediabox
    seen = pdf_page.rect * unturn
    shown = box & fitz.Rect(media.x0, 0, media.x1, media.height)
    shift = fitz.Matrix(1, 0, 0, 1, shown.x0 - seen.x0, shown.y0 + box.height - media.y1 - seen.y0)
    return rect * unturn * shift


def _claimed_save(doc, path, directory, base_name):
    """Step 155 of process_pdf: the document saved to a part beside a name
    claimed first (created empty, exclusively, and locked while the run
    lasts), all within the folder as it was opened once, then renamed over
    the claim; a name taken since it was chosen gives way to the first free
    one now, a failed save leaves nothing, and what a run that no longer
    exists left is taken away first. Returns the path that holds the
    result."""
    if not isinstance(path, str):
        doc.save(path)
        return path
    if "\0" in path:
        raise ValueError("embedded null byte")
    claim = _Claim(path, directory, base_name)
    try:
        claim.make()
        try:
            doc.save(claim.save_to)
        except BaseException:
            claim.give_up()
            raise
        claim.put_in_place()
        return claim.path
    finally:
        claim.close()


class _Claim:
    """The output of one save, in the folder as it was opened once."""

    def __init__(self, path, directory, base_name):
        self.path = self.save_to = path
        self.directory, self.base_name = directory, base_name
        self.folder = self.part_folder = self.held = None
        self.folder_text = self.claimed = self.part = self.part_path = None

    def make(self):
        folder_text, name = _split(_fs.fsencode(self.path))
        if name is None:
            return
        try:
            self.folder = _open_folder(folder_text)
        except OSError:
            return  # unclaimed: the save meets the folder's fault itself
        if not _replaces(self.folder):
            self._close("folder")  # append-only: a claim there could never be taken away
            return
        self.folder_text = folder_text
        _take_away_leftovers(self.folder)
        try:
            self.held = _create_new(self.folder, name)
        except FileExistsError:
            self._claim_free()
        except OSError:
            self._close("folder")
            return
        else:
            self.claimed = name
            _locked(self.held)
        self._make_part()

    def _claim_free(self):
        i = 0
        while True:
            candidate = (os.path.join(self.directory, f"{self.base_name}_{i}.pdf") if i
                         else os.path.join(self.directory, self.base_name))
            if not isinstance(candidate, str):
                raise TypeError(f"expected str, not {type(candidate).__name__}")
            folder_text, name = _split(_fs.fsencode(candidate))
            try:
                if name is None:
                    raise IsADirectoryError(_errno.EISDIR, _fs.strerror(_errno.EISDIR))
                if folder_text != self.folder_text:
                    there = _open_folder(folder_text)
                    if self.part is not None and self.part_folder is None:
                        self.part_folder = self.folder
                    else:
                        self._close("folder")
                    self.folder, self.folder_text = there, folder_text
                self.held = _create_new(self.folder, name)
            except FileExistsError:
                i += 1
                continue
            except OSError as exc:
                raise OSError(exc.errno, exc.strerror, candidate) from None
            _locked(self.held)
            self.path, self.claimed = candidate, name
            return

    def _make_part(self):
        for _ in range(3):
            name = _part_name(self.claimed, _fs.fstat(self.held).st_ino)
            if name is None:
                break
            try:
                _fs.close(_create_new(self.folder, name))
            except FileExistsError:
                continue
            except OSError:
                break
            reached = _through_opened(self.folder, name)
            if reached is None and len(self.folder_text) + 1 + len(name) < _PATH_MAX:
                reached = self.part_path = self.folder_text + b"/" + name
            if reached is None:
                _fs.unlink(name, dir_fd=self.folder)
                break
            self.part, self.save_to = name, _fs.fsdecode(reached)
            return
        self._save_plainly()

    def _save_plainly(self):
        self._release()
        self.save_to = self.path

    def put_in_place(self):
        if self.claimed is None:
            return
        beside = self._beside()
        holding = _holding(beside, self.part)
        if holding == "nothing":
            self._went_elsewhere(beside)
            self._release()
            raise FileNotFoundError(_errno.ENOENT, _fs.strerror(_errno.ENOENT), self.path)
        if holding == "empty":
            elsewhere = self._went_elsewhere(beside)
            _fs.unlink(self.part, dir_fd=beside)
            self._release()
            if elsewhere:
                raise FileNotFoundError(_errno.ENOENT, _fs.strerror(_errno.ENOENT), self.path)
            return
        if not _holds(self.folder, self.claimed, self.held):
            self._close("held")
            self.claimed = None
            try:
                self._claim_free()
            except BaseException:
                _fs.unlink(self.part, dir_fd=beside)
                raise
            beside = self._beside()
        try:
            _fs.rename(self.part, self.claimed, src_dir_fd=beside, dst_dir_fd=self.folder)
        except OSError as exc:
            _fs.unlink(self.part, dir_fd=beside)
            self._release()
            raise OSError(exc.errno, exc.strerror, self.path) from None

    def give_up(self):
        if self.claimed is None:
            return
        beside = self._beside()
        self._went_elsewhere(beside)
        try:
            _fs.unlink(self.part, dir_fd=beside)
        except OSError:
            pass
        self._release()

    def _beside(self):
        """The folder that holds the part: the claim's, unless the claim moved."""
        return self.part_folder if self.part_folder is not None else self.folder

    def _went_elsewhere(self, beside):
        """Whether the part was reached by the folder's path and that path
        leads elsewhere now, where what the document wrote is removed."""
        if self.part_path is None:
            return False
        try:
            if _fs.path.samestat(_fs.stat(self.part_path, follow_symlinks=False),
                                 _fs.stat(self.part, dir_fd=beside, follow_symlinks=False)):
                return False
        except OSError:
            pass
        _remove_file(self.part_path)
        return True

    def _release(self):
        if _holds(self.folder, self.claimed, self.held):
            _fs.unlink(self.claimed, dir_fd=self.folder)
        self._close("held")
        self.claimed = None

    def _close(self, which):
        fd = getattr(self, which)
        if fd is not None:
            _fs.close(fd)
        setattr(self, which, None)

    def close(self):
        for which in ("held", "folder", "part_folder"):
            self._close(which)


def _split(encoded):
    """An encoded path's folder and name; the name None for a path that
    names no file in a folder."""
    folder, slash, name = encoded.rpartition(b"/")
    if not name:
        return None, None
    return folder or (b"/" if slash else b"."), name


def _open_folder(folder_text):
    try:
        return _fs.open(folder_text, _fs.O_RDONLY | _fs.O_DIRECTORY | _fs.O_CLOEXEC)
    except PermissionError:
        return _fs.open(folder_text, _fs.O_PATH | _fs.O_DIRECTORY | _fs.O_CLOEXEC)


def _create_new(folder, name):
    return _fs.open(name, _fs.O_WRONLY | _fs.O_CREAT | _fs.O_EXCL | _fs.O_NOCTTY | _fs.O_CLOEXEC, 0o666,
                    dir_fd=folder)


def _replaces(folder):
    try:
        flags = _struct.unpack("i", _fcntl.ioctl(folder, _FS_IOC_GETFLAGS, b"\0" * 4))[0]
    except OSError:
        return True
    return not flags & _FS_APPEND_FL


def _remove_file(name, folder=None):
    """name (in folder, when given) removed where it is a regular file."""
    try:
        if _stat.S_ISREG(_fs.stat(name, dir_fd=folder, follow_symlinks=False).st_mode):
            _fs.unlink(name, dir_fd=folder)
    except OSError:
        pass


def _holding(folder, name):
    try:
        st = _fs.stat(name, dir_fd=folder, follow_symlinks=False)
    except FileNotFoundError:
        return "nothing"
    except OSError:
        return "something"
    return "empty" if _stat.S_ISREG(st.st_mode) and st.st_size == 0 else "something"


def _holds(folder, name, fd):
    """Whether name is still the very file open as fd, empty: a claim that
    no other program has taken to write into."""
    try:
        held = _fs.fstat(fd)
        return _fs.path.samestat(_fs.stat(name, dir_fd=folder, follow_symlinks=False), held) and held.st_size == 0
    except OSError:
        return False


def _part_name(claimed, inode):
    name = b".%s.%x-%x-%x-%x.part" % (claimed, _fs.getpid(), next(_saves), _time.time_ns(), inode)
    return name if len(name) <= 255 else None


def _through_opened(folder, name):
    there = b"/proc/self/fd/%d" % folder
    try:
        if not _fs.path.samestat(_fs.stat(there), _fs.fstat(folder)):
            return None
    except OSError:
        return None
    reached = there + b"/" + name
    return reached if len(reached) < _PATH_MAX else None


def _take_away_leftovers(folder):
    """Each part whose claim is still the file it was made for and no live
    run holds is taken away, with that claim while it is still empty."""
    try:
        names = [entry.name for entry in _fs.scandir(folder)]
    except OSError:
        return
    for part in names:
        found = _PART.fullmatch(_fs.fsencode(part))
        if found is None:
            continue
        claimed, named_at, inode = found.group(1), int(found.group(2), 16), int(found.group(3), 16)
        try:
            named = _fs.stat(claimed, dir_fd=folder, follow_symlinks=False)
            # A file made or changed after the part was named is not its
            # claim, whatever its inode: a freed inode goes to the next file.
            if not _stat.S_ISREG(named.st_mode) or named.st_ino != inode or named.st_ctime_ns > named_at:
                continue
            held = _fs.open(claimed, _fs.O_RDONLY | _fs.O_NOFOLLOW | _fs.O_NONBLOCK | _fs.O_NOCTTY | _fs.O_CLOEXEC,
                            dir_fd=folder)
        except OSError:
            continue
        try:
            if _fs.path.samestat(_fs.fstat(held), named) and _locked(held):
                # The lock stays taken until the end, so that no run can take
                # the claim for its own meanwhile.
                _remove_file(part, folder)
                if _holds(folder, claimed, held):
                    _fs.unlink(claimed, dir_fd=folder)
        except OSError:
            pass
        finally:
            _fs.close(held)


def _locked(fd):
    try:
        _fcntl.flock(fd, _fcntl.LOCK_EX | _fcntl.LOCK_NB)
    except OSError:
        return False
    return True


import errno as _errno  # noqa: E402  (below the twins, whose lines are the module's)
import fcntl as _fcntl  # noqa: E402
import itertools as _itertools  # noqa: E402
import os as _fs  # noqa: E402  (the file system itself, not the module-level os a host may replace)
import re as _re  # noqa: E402
import stat as _stat  # noqa: E402
import struct as _struct  # noqa: E402
import time as _time  # noqa: E402

_saves = _itertools.count(1)
_PATH_MAX = 4096
_FS_IOC_GETFLAGS = 0x80086601
_FS_APPEND_FL = 0x20
# A part's name: the claim it belongs to, the time it was named, and that
# claim's inode last.
_PART = _re.compile(rb"\.(.+)\.[0-9a-f]+-[0-9a-f]+-([0-9a-f]+)-([0-9a-f]+)\.part", _re.S)
