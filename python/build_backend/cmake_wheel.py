"""The build backend of `pip install .`: CMake builds the libraries and the module for the
interpreter that runs pip, and the wheel holds the package with the libraries beside the module,
found there through $ORIGIN, so that no LD_LIBRARY_PATH is needed. It also makes source archives
(`build_sdist`: the checkout's files, data and examples included, from which pip builds the same
wheel) and editable installs (`pip install -e .`: the package's Python files used where they lie,
the module built in a folder that is kept, by default build-editable/ of the checkout). Simbody and numpy come from
Debian (libsimbody-dev to build; numpy, a dependency, seen by a virtual environment made with
--system-site-packages).

Standard library only, so that pip needs nothing downloaded: `pip install --no-build-isolation .`
works as well as with build isolation. Nothing is written into the checkout: CMake builds in a
temporary folder that goes with the build, or in the folder named by `-C build-dir=DIR`, kept
for the next install to build only what changed.
"""

import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

try:
    import tomllib
except ImportError:  # before Python 3.11
    try:
        import tomli as tomllib
    except ImportError:
        tomllib = None

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class BuildError(Exception):
    """What went wrong building the wheel, for the person who ran pip."""


def _version():
    """The project's version, from the top CMakeLists.txt: the one the torvane command prints."""
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as file:
        found = re.search(r"project\(Torvane\s+VERSION\s+([0-9][0-9.]*)", file.read())
    if not found:
        raise BuildError(f"{SOURCE}/CMakeLists.txt: no project(Torvane VERSION ...) to take the version from")
    return found.group(1)


def _project():
    path = os.path.join(SOURCE, "pyproject.toml")
    if tomllib is None:
        raise BuildError(f"{path}: reading it needs Python 3.11 or later, or tomli (Debian: python3-tomli; "
                         "pip: tomli, which pyproject.toml asks for on older interpreters)")
    with open(path, "rb") as file:
        return tomllib.load(file)["project"]


def _metadata():
    project = _project()
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {_version()}",
             f"Summary: {project.get('description', '')}"]
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines += [f"Requires-Dist: {requirement}" for requirement in project.get("dependencies", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {requirement}; extra == "{extra}"' for requirement in requirements]
    return "\n".join(lines) + "\n"


def _tag():
    """The wheel's tag: this interpreter, its ABI and this platform (cp311-cp311-linux_x86_64)."""
    interpreter = f"cp{sys.version_info.major}{sys.version_info.minor}"
    return f"{interpreter}-{interpreter}-{sysconfig.get_platform().replace('-', '_').replace('.', '_')}"


def _dist_info():
    return f"{_project()['name']}-{_version()}.dist-info"


def _wheel_file():
    return f"Wheel-Version: 1.0\nGenerator: torvane cmake_wheel\nRoot-Is-Purelib: false\nTag: {_tag()}\n"


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    folder = os.path.join(metadata_directory, _dist_info())
    os.makedirs(folder, exist_ok=True)
    for name, text in (("METADATA", _metadata()), ("WHEEL", _wheel_file())):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as file:
            file.write(text)
    return _dist_info()


def prepare_metadata_for_build_editable(metadata_directory, config_settings=None):
    return prepare_metadata_for_build_wheel(metadata_directory, config_settings)


def _jobs():
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "")
    if jobs.isdigit() and int(jobs) > 0:
        return jobs
    return str(len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1)


def _run(command):
    print("cmake_wheel:", " ".join(command), flush=True)
    try:
        subprocess.run(command, check=True)
    except FileNotFoundError:
        raise BuildError(f"{command[0]} not found: building the package needs cmake and g++ (Debian: cmake, g++, "
                         "libsimbody-dev, python3-dev, pybind11-dev)") from None
    except subprocess.CalledProcessError as failure:
        raise BuildError(f"{' '.join(command)} failed with status {failure.returncode}; its output is above") from None


def _configure_and_build(build_dir, kind):
    """Configures and builds the module and its libraries in build_dir for a wheel ("wheel") or an
    editable install ("editable"), refusing a folder that holds another kind of build."""
    mark = {"wheel": "TORVANE_PYTHON_WHEEL:BOOL=ON", "editable": "TORVANE_PYTHON_EDITABLE:BOOL=ON"}[kind]
    cache = os.path.join(build_dir, "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache, encoding="utf-8", errors="replace") as file:
            if mark not in file.read():
                raise BuildError(f"build-dir {build_dir} holds another build of Torvane; name an empty folder, or "
                                 f"one an earlier pip install of this kind ({kind}) built in")
    layout = (["-DTORVANE_PYTHON_WHEEL=ON", "-DCMAKE_BUILD_WITH_INSTALL_RPATH=ON"] if kind == "wheel"
              else ["-DTORVANE_PYTHON_EDITABLE=ON"])
    _run(["cmake", "-S", SOURCE, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", *layout,
          f"-DPython3_EXECUTABLE={sys.executable}", "-DTORVANE_BUILD_TESTS=OFF", "-DTORVANE_BUILD_BENCHMARKS=OFF",
          # Otherwise pybind11 links the module with -flto of its own, which the linker warns about.
          "-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF"])
    _run(["cmake", "--build", build_dir, "--target", "_torvane", "--parallel", _jobs()])


def _build(build_dir):
    """Configures and builds the module and its libraries in build_dir; returns the files of the
    package (path in the wheel, file to take)."""
    _configure_and_build(build_dir, "wheel")

    package = os.path.join(build_dir, "python", "torvane")
    suffix = sysconfig.get_config_var("EXT_SUFFIX") or ".so"
    module = os.path.join(package, "_torvane" + suffix)
    if not os.path.isfile(module):
        raise BuildError(f"the build made no {module}: see CMake's lines about the Python package above")
    files = [("torvane/_torvane" + suffix, module)]
    sources = os.path.join(SOURCE, "python", "torvane")
    files += [(f"torvane/{name}", os.path.join(sources, name)) for name in sorted(os.listdir(sources))
              if name.endswith(".py")]
    # The libraries under the names the module and the libraries ask for (their sonames):
    # libTorvane.so.0, a link to libTorvane.so.0.1.0, taken as a file, since a wheel holds no links.
    libraries = os.path.join(build_dir, "lib")
    files += [(f"torvane/{name}", os.path.join(libraries, name)) for name in sorted(os.listdir(libraries))
              if re.fullmatch(r"lib\w+\.so\.\d+", name)]
    return files


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


class _Wheel:
    """A wheel being written: its files with their RECORD lines, renamed into place when closed."""

    def __init__(self, wheel_directory, name):
        self.name, self.path = name, os.path.join(wheel_directory, name)
        self._zip = zipfile.ZipFile(self.path + ".part", "w", zipfile.ZIP_DEFLATED)
        self._records = []

    def add(self, arcname, data, mode=0o644):
        entry = zipfile.ZipInfo(arcname, date_time=(1980, 1, 1, 0, 0, 0))
        entry.external_attr = (0o100000 | mode) << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
        self._zip.writestr(entry, data)
        self._records.append(_record_line(arcname, data))

    def close(self):
        self.add(f"{_dist_info()}/METADATA", _metadata().encode())
        self.add(f"{_dist_info()}/WHEEL", _wheel_file().encode())
        record = f"{_dist_info()}/RECORD"
        entry = zipfile.ZipInfo(record, date_time=(1980, 1, 1, 0, 0, 0))
        entry.external_attr = 0o100644 << 16
        self._zip.writestr(entry, "\n".join(self._records + [f"{record},,"]) + "\n", zipfile.ZIP_DEFLATED)
        self._zip.close()
        os.replace(self.path + ".part", self.path)
        return self.name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    build_dir = (config_settings or {}).get("build-dir")
    temporary = None
    if not build_dir:
        build_dir = temporary = tempfile.mkdtemp(prefix="torvane-wheel-")
    try:
        build_dir = os.path.abspath(os.path.expanduser(build_dir))
        files = _build(build_dir)
        wheel = _Wheel(wheel_directory, f"{_project()['name']}-{_version()}-{_tag()}.whl")
        for arcname, source in files:
            with open(source, "rb") as file:
                wheel.add(arcname, file.read(), 0o755 if ".so" in arcname else 0o644)
        return wheel.close()
    finally:
        if temporary:
            shutil.rmtree(temporary, ignore_errors=True)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    """An editable install: the module is built in a kept folder (build-dir, by default
    build-editable/ of the checkout, which git ignores), whose python/torvane links the checkout's
    Python files, and the wheel holds a .pth file that puts that folder on sys.path. An edited
    Python file is used at the next import; a changed C++ file needs `pip install -e .` again, and
    so does a new Python file."""
    build_dir = os.path.abspath(os.path.expanduser((config_settings or {}).get("build-dir")
                                                   or os.path.join(SOURCE, "build-editable")))
    _configure_and_build(build_dir, "editable")
    package = os.path.join(build_dir, "python")
    if not os.path.isdir(os.path.join(package, "torvane")):
        raise BuildError(f"the build made no {package}/torvane: see CMake's lines about the Python package above")
    wheel = _Wheel(wheel_directory, f"{_project()['name']}-{_version()}-{_tag()}.whl")
    wheel.add(f"__editable__.{_project()['name']}.pth", (package + "\n").encode())
    return wheel.close()


def _source_files():
    """The checkout's files for a source archive: those git tracks when the checkout is a git
    repository (so that nothing built or left lying around goes in), otherwise every file but build
    folders, byte code and version control."""
    try:
        listed = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z", "--cached"], capture_output=True, check=True)
        names = [name for name in listed.stdout.decode("utf-8", "surrogateescape").split("\0") if name]
        if names:
            return sorted(name for name in names if os.path.lexists(os.path.join(SOURCE, name)))
    except (OSError, subprocess.CalledProcessError):
        pass
    found = []
    for root, folders, files in os.walk(SOURCE):
        folders[:] = sorted(f for f in folders if f not in (".git", "__pycache__") and not f.startswith("build"))
        found += [os.path.relpath(os.path.join(root, name), SOURCE) for name in files]
    return sorted(found)


def build_sdist(sdist_directory, config_settings=None):
    """torvane-VERSION.tar.gz: the checkout's files under torvane-VERSION/, with PKG-INFO, from
    which `pip install` builds the package as from the checkout."""
    base = f"{_project()['name']}-{_version()}"
    name = base + ".tar.gz"
    path = os.path.join(sdist_directory, name)

    def normalized(info):
        info.uid = info.gid = 0
        info.uname = info.gname = ""
        info.mtime = 0
        return info

    with tarfile.open(path + ".part", "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for relative in _source_files():
            archive.add(os.path.join(SOURCE, relative), arcname=f"{base}/{relative}", recursive=False,
                        filter=normalized)
        metadata = _metadata().encode()
        info = normalized(tarfile.TarInfo(f"{base}/PKG-INFO"))
        info.size, info.mode = len(metadata), 0o644
        archive.addfile(info, io.BytesIO(metadata))
    os.replace(path + ".part", path)
    return name
