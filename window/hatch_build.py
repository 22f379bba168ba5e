"""The window's release number and its module requirement, read from the
module's own pyproject.toml one folder up, so that the version is written
in one place and the window always asks for the module it was built and
tested with: that very release, with its desktop extra (Flet's desktop
client within the module's flet range). Its other requirements are those
that pyproject.toml lists in this hook's own table."""

import tomllib
from pathlib import Path

from hatchling.metadata.plugin.interface import MetadataHookInterface


class ModuleRelease(MetadataHookInterface):
    def update(self, metadata):
        source = Path(self.root).parent / "pyproject.toml"
        try:
            module = tomllib.loads(source.read_text(encoding="utf-8"))["project"]
        except (OSError, KeyError) as exc:
            raise RuntimeError(f"pdf-stamp is built from the window/ folder of pdf_module's repository: "
                               f"cannot read the module's release from {source} ({exc!r})") from exc
        metadata["version"] = module["version"]
        metadata["dependencies"] = [f"{module['name']}[desktop]=={module['version']}",
                                    *self.config.get("dependencies", [])]


def get_metadata_hook():
    return ModuleRelease
