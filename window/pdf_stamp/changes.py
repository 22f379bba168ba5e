"""The small changes of a Life that the steps share: fields set, texts put
into the controls, a dialog said or taken away, the size kept for an
image, the fields kept."""

import os
from dataclasses import replace

from pdf_stamp import form, judging, ranges, seal
from pdf_stamp.effects import Remember, SelectImage
from pdf_stamp.values import KEPT_FIELDS, SIZES_KEPT, Dialog, Kept


def field_text(name, value):
    """A control's value as the field's text."""
    if name == "choice":
        return value or ranges.LISTED
    if name == "opacity":
        step = form.OPACITY_STEP
        return value if isinstance(value, str) else str(max(step, min(100, round((value or 100) / step) * step)))
    if name in ("use_copy", "use_upright", "use_clear"):
        return bool(value)
    return value or ""


def with_fields(life, **changes):
    return replace(life, inputs=replace(life.inputs, fields=replace(life.fields, **changes)))


def put(life, **texts):
    """The fields set by the window itself: the texts go into their
    controls too (the View's `written`), whatever the person typed there."""
    serial = life.next_id
    written = tuple(w for w in life.written if w[0] not in texts) + tuple(
        (name, text, serial) for name, text in texts.items())
    return replace(with_fields(life, **texts), written=written, next_id=serial + 1)


def said(life, kind, notice=None, path="", results=(), seal=None):
    d = Dialog(life.next_id, kind, notice, path, results, seal)
    return replace(life, dialogs=life.dialogs + (d,), next_id=life.next_id + 1)


def without(life, dialog_id):
    return replace(life, dialogs=tuple(d for d in life.dialogs if d.id != dialog_id))


def remember(life, folders=()):
    """The effect that keeps the fields as they stand, the date seal's with
    them (and the pickers' folders, KeepFolders's)."""
    f = life.fields
    texts = tuple((name, getattr(f, name)) for name in KEPT_FIELDS)
    if life.seal is not None:
        texts += tuple(life.seal.settings().items()) + ((seal.IMAGE_KEY, life.seal_image),)
    return Remember(texts, life.kept, tuple(folders))


def image_key(path):
    return os.path.abspath(path)


def size_set(life):
    """The sizes as they stand are the ones set for the image in the field:
    kept for it in this session, and across launches."""
    f = life.fields
    if not f.image:
        return life
    k = Kept(image_key(f.image), f.width, f.height)
    sizes = tuple(s for s in life.sizes if s.image != k.image) + (k,)
    return replace(life, kept=k, sizes=sizes[-SIZES_KEPT:])


def size_for(life, path):
    """The size set for the image at path in this session (or kept from the
    last one), or None."""
    key = image_key(path)
    found = next((s for s in reversed(life.sizes) if s.image == key), None)
    if found is None and life.kept is not None and life.kept.image == key:
        found = life.kept
    return found if found is not None and (found.width or found.height) else None


def read_typed_image(life, path):
    """A typed image path, once left, is read as a pick reads it."""
    if not path or path == life.image_read:
        return life, []
    return replace(life, image_read=path), [SelectImage(path)]


def touched(life, effects):
    """The person changed something: settings that could not be read are
    written anew."""
    if life.settings_to_write:
        life = replace(life, settings_to_write=False, touched=True)
        return life, effects + [remember(life)]
    return replace(life, touched=True), effects


def judged(life):
    return judging.judge(life.inputs)
