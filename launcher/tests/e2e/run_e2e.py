#!/usr/bin/env python3
"""The end-to-end run of the real program: a simulated device on 127.0.0.1
(one simulator per front: UDP, and over TCP cash-register frames and printer
text frames), the program under Xvfb driven through a whole working session by
the test-only plugin r7e2edriver, and afterwards every result checked with
tools that share no code with the program (sqlite3, openssl through
check_device.py, jq, unzip, python's zipfile, pdfinfo, pdffonts, pdftotext,
pdftoppm, ZXingReader, identify).

  run_e2e.py --program P --simulator S --plugins DIR --steps steps.json
             --check-device check_device.py --artefacts DIR

The steps file holds what the driver does; placeholders @ROOT@, @UNIQ@,
@PORT@ (UDP), @CASH_PORT@ and @PRINTER_PORT@ are filled in here. Screenshots,
the report, the log, each simulator's report, the exported ZIP and the PDF end
up in the artefact folder.

Where `unshare -rn true` works, the simulator and the program run in a network
namespace of their own in which only lo is up.

Exit code 0 when every check passed, 1 otherwise.
"""

import argparse
import base64
import concurrent.futures
import glob
import json
import os
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

# Whole-run bounds (seconds). Each step has its own in the steps file; these
# only end a run that hangs outside them.
SIMULATOR_START = 30
PROGRAM_RUN = 420
SIMULATOR_REPORT = 15
QUIT_TO_EXIT = 10
TOOL = 120

# Qt messages on standard error that are not faults of the program. Each
# entry says why it is harmless; anything else fails the run.
BENIGN_QT_MESSAGES = [
]

# Lines the hidden device-information action writes when it runs.
DEVICE_INFO_LINES = ["Cannot create global handle (ETH)", "Error opening local device", "Znaleziono: "]

USER_FOLDER = os.path.join("TRAVEK", "TRAVEK KEL")

# The documents of the standard device the viewer shows (file number, golden
# text of engine/tests/documents/golden), and the one the tampered copy
# changes.
VIEWED = [("71", "receipt"), ("66", "invoice"), ("57", "cancelled"), ("60", "daily"), ("69", "coupon")]
PRINTED = ["71", "66", "69"]
TAMPERED = "1/EJ0/DOC/0/00/00/00000071.BIN"
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "engine", "tests", "documents",
                      "golden")
# ZXingReader's names of the barcode kinds of the journal.
ZXING_FORMATS = {0: "Code128", 1: "Aztec", 2: "QRCode", 3: "PDF417", 4: "DataMatrix", 5: "Code128", 6: "EAN13"}

# Each filter step of the documents list: its rows as the independent query
# of the same index database selects them.
DOCUMENT_FILTERS = [
    ("filter-type", "list_type", "document type Faktura", "doctype = 257"),
    ("filter-dates", "list_dates", "dates 2024-03-06 to 2024-03-07",
     "docdate >= '2024-03-06 00:00:00' AND docdate <= '2024-03-07 23:59:59'"),
    ("filter-amounts", "list_amounts", "totals 50,00 to 150,00", "totalvalue >= 5000 AND totalvalue <= 15000"),
    ("filter-cashier-lower", "list_cashier_lower", "cashier containing \"kowal\"", "cashier GLOB '*kowal*'"),
    ("filter-cashier", "list_cashier", "cashier containing \"Kowal\"", "cashier GLOB '*Kowal*'"),
    ("filter-payform", "list_payform", "payment form VOUCHER Bon podarunkowy",
     "EXISTS (SELECT 1 FROM paydocs p, payforms f WHERE p.id_document = documents.id AND f.id = p.id_payform "
     "AND f.payname = 'VOUCHER Bon podarunkowy')"),
    ("filter-nip", "list_nip", "buyer tax number containing 725", "nip GLOB '*725*'"),
]

# The reads over TCP: the simulator's front, the step that reads through it,
# its placeholder in the steps file and the protocol word of the device list.
TCP_READS = (("cash", "read-device-cash", "@CASH_PORT@", "Kasowy"),
             ("printer", "read-device-printer", "@PRINTER_PORT@", "Drukarkowy"))


class Run:
    def __init__(self, args):
        self.args = args
        self.failures = []
        self.root = None
        self.program = None
        self.simulator = None
        self.sim_info = {}
        self.sim_report = {}
        # front -> {"process", "info", "report"} of the TCP simulators
        self.tcp = {}

    # --- helpers -------------------------------------------------------------

    def check(self, ok, what):
        print(("ok    " if ok else "FAIL  ") + what, flush=True)
        if not ok:
            self.failures.append(what)
        return ok

    def tool(self, argv, **kwargs):
        """Runs an independent tool; (exit code, standard output)."""
        try:
            done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TOOL,
                                  env=self.env, **kwargs)
        except (OSError, subprocess.TimeoutExpired) as e:
            return -1, str(e)
        out = done.stdout.decode("utf-8", "replace")
        if done.returncode != 0:
            out += done.stderr.decode("utf-8", "replace")
        return done.returncode, out

    def sql(self, db, statement):
        code, out = self.tool(["sqlite3", "-readonly", db, statement])
        if code != 0:
            self.check(False, "sqlite3 %s: %s" % (statement, out.strip()))
            return None
        return int(out.strip())

    def jq(self, path, expression):
        code, out = self.tool(["jq", "-r", expression, path])
        return out.strip() if code == 0 else None

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    # --- set-up --------------------------------------------------------------

    def prepare(self):
        self.root = tempfile.mkdtemp(prefix="travek-kel-e2e-")
        for d in ("home", "xdg-data", "xdg-config", "xdg-cache", "runtime", "data", "out", "tmp"):
            os.makedirs(self.path(d))
        os.chmod(self.path("runtime"), 0o700)
        self.user = self.path("xdg-data", USER_FOLDER)
        os.makedirs(self.user)
        with open(os.path.join(self.user, "debug.ini"), "w") as f:
            f.write("debuglevel=10\n")
        # A short read time-out, and no setting that names a host other than
        # loopback.
        settings = {
            "timeout_odczytu": 10,
            "adres_zapytania_urzadzenia": "127.0.0.1",
            "ostatni_adres": "127.0.0.1",
            "raport_katalog": self.path("out"),
            "eksportuj_katalog": self.path("out"),
            "laduj_katalog": self.path("out"),
        }
        with open(self.path("data", "ustawienia.json"), "w") as f:
            json.dump(settings, f, indent=1)

        env = dict(os.environ)
        for name in ("QT_QPA_PLATFORM", "LANGUAGE", "DISPLAY", "WAYLAND_DISPLAY", "QT_PLUGIN_PATH",
                     "QT_QPA_GENERIC_PLUGINS", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS",
                     "XDG_CURRENT_DESKTOP"):
            env.pop(name, None)
        env.update({
            "HOME": self.path("home"),
            "XDG_DATA_HOME": self.path("xdg-data"),
            "XDG_CONFIG_HOME": self.path("xdg-config"),
            "XDG_CACHE_HOME": self.path("xdg-cache"),
            "XDG_RUNTIME_DIR": self.path("runtime"),
            "TMPDIR": self.path("tmp"),
            "LANG": "pl_PL.UTF-8",
            "LC_ALL": "pl_PL.UTF-8",
            "TZ": "Europe/Warsaw",
            "QT_QPA_PLATFORM": "xcb",
            "QT_SCALE_FACTOR": "1",
            "QT_MESSAGE_PATTERN": "QTMSG[%{type}] %{message}",
            # The cash-register and printer protocols refuse any address but loopback.
            "TRAVEK_PROTO_LOOPBACK_ONLY": "1",
        })
        self.env = env

        shutil.rmtree(self.args.artefacts, ignore_errors=True)
        os.makedirs(self.args.artefacts)

    def launch_simulator(self, front):
        return subprocess.Popen([self.args.simulator, "--front", front, "--max-seconds", str(PROGRAM_RUN + 60)],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=self.env)

    @staticmethod
    def await_simulator(process):
        """What a simulator prints once it serves; without "UNIQ" when it did not in time."""
        info = {}
        deadline = time.monotonic() + SIMULATOR_START
        buffer = b""
        while "UNIQ" not in info and time.monotonic() < deadline:
            ready, _, _ = select.select([process.stdout], [], [], 1)
            if not ready:
                continue
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                break
            buffer += chunk
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                key, _, value = line.decode().partition("=")
                info[key] = value
        return info

    def start_simulator(self):
        # Each simulator writes the device before it serves: all at once.
        self.launch_tcp_simulators()
        self.simulator = self.launch_simulator("udp")
        self.sim_info = self.await_simulator(self.simulator)
        if not self.check("PORT" in self.sim_info and "UNIQ" in self.sim_info,
                          "the simulator serves (port %s, unique number %s)"
                          % (self.sim_info.get("PORT"), self.sim_info.get("UNIQ"))):
            return False
        self.env["R7_E2E_PORT"] = self.sim_info["PORT"]
        return self.await_tcp_simulators()

    def finish_simulator(self, process, artefact):
        """Closes its standard input and reads its final report."""
        report = {}
        try:
            process.stdin.close()
        except OSError:
            pass
        process.stdin = None
        try:
            out, _ = process.communicate(timeout=SIMULATOR_REPORT)
        except subprocess.TimeoutExpired:
            process.kill()
            out, _ = process.communicate()
        for line in out.decode().splitlines():
            key, _, value = line.partition("=")
            report[key] = value
        with open(os.path.join(self.args.artefacts, artefact), "w") as f:
            f.write(out.decode())
        return report

    def stop_simulator(self):
        if self.simulator:
            self.sim_report = self.finish_simulator(self.simulator, "simulator.txt")
        self.stop_tcp_simulators()

    def launch_tcp_simulators(self):
        for front, _, _, _ in TCP_READS:
            self.tcp[front] = {"process": self.launch_simulator(front), "info": {}, "report": {}}

    def await_tcp_simulators(self):
        ok = True
        for front, sim in self.tcp.items():
            sim["info"] = self.await_simulator(sim["process"])
            info = sim["info"]
            ok = self.check(info.get("FRONT") == front and info.get("ADDRESS") == "127.0.0.1" and "PORT" in info
                            and info.get("UNIQ") == self.sim_info["UNIQ"],
                            "the %s simulator serves the same device (%s:%s, unique number %s)"
                            % (front, info.get("ADDRESS"), info.get("PORT"), info.get("UNIQ"))) and ok
        return ok

    def stop_tcp_simulators(self):
        for front, sim in self.tcp.items():
            sim["report"] = self.finish_simulator(sim["process"], "simulator-%s.txt" % front)

    def resolved_steps(self):
        with open(self.args.steps) as f:
            text = f.read()
        replaced = [("@ROOT@", self.root), ("@UNIQ@", self.sim_info["UNIQ"]), ("@PORT@", self.sim_info["PORT"])]
        replaced += [(placeholder, self.tcp[front]["info"]["PORT"]) for front, _, placeholder, _ in TCP_READS]
        for key, value in replaced:
            text = text.replace(key, json.dumps(value)[1:-1])
        steps = self.path("steps.json")
        with open(steps, "w") as f:
            f.write(text)
        return steps

    def device_folders(self):
        return sorted(glob.glob(self.path("data", "cache", "*", "device.json")))

    # --- the program ---------------------------------------------------------

    def run_program(self):
        env = dict(self.env)
        env.update({
            "QT_PLUGIN_PATH": self.args.plugins,
            "QT_QPA_GENERIC_PLUGINS": "r7e2edriver",
            "R7_E2E_STEPS": self.resolved_steps(),
            "R7_E2E_REPORT": os.path.join(self.args.artefacts, "report.json"),
            # Nothing is drawn through OpenGL: keep the machine's GLX driver,
            # whichever it is, out of the run (see xvfb_smoke.sh).
            "QT_XCB_GL_INTEGRATION": "none",
        })
        self.folders_at_start = len(self.device_folders())
        # -a finds a free display from -n on; a random start keeps two runs
        # started at once (other X tests, other users) off each other's number.
        argv = ["xvfb-run", "-a", "-n", str(random.randrange(100, 900)), "-s", "-screen 0 1600x900x24",
                self.args.program, "-d", self.path("data")]
        with open(self.path("stdout"), "wb") as out, open(self.path("stderr"), "wb") as err:
            # A session of its own: on a time-out the run ends exactly what it
            # started (xvfb-run, its Xvfb and the program), nothing else.
            self.program = subprocess.Popen(argv, cwd=self.root, env=env, stdout=out, stderr=err,
                                            start_new_session=True)
            watcher = threading.Thread(target=self.snapshot_after_export, daemon=True)
            watcher.start()
            try:
                self.exit_code = self.program.wait(timeout=PROGRAM_RUN)
            except subprocess.TimeoutExpired:
                self.check(False, "the program finished within %d s" % PROGRAM_RUN)
                self.end_program()
                self.exit_code = None
        self.exited_at = time.time()

    def snapshot_after_export(self):
        """Once the export step is done: the device's index and cache as the
        list and viewer steps saw them (later steps replace the device with
        the tampered copy), and that copy, made from the exported archive
        with one byte of one document flipped."""
        report = os.path.join(self.args.artefacts, "report.json")
        while self.program.poll() is None:
            time.sleep(0.2)
            try:
                with open(report) as f:
                    done = [s.get("name") for s in json.load(f).get("steps", [])]
            except (OSError, ValueError):
                continue
            if "export" in done:
                break
        else:
            return
        folder = None
        for device_json in self.device_folders():
            if self.jq(device_json, ".uniq") == self.sim_info.get("UNIQ"):
                folder = os.path.dirname(device_json)
        snapshot = self.path("snapshot")
        os.makedirs(snapshot, exist_ok=True)
        if folder:
            for name in ("documents.db", "cache"):
                if os.path.exists(os.path.join(folder, name)):
                    shutil.copy(os.path.join(folder, name), snapshot)
        exported = self.path("out", "e2e.zip")
        part = self.path("out", "tampered.part")
        try:
            with zipfile.ZipFile(exported) as source, zipfile.ZipFile(part, "w", zipfile.ZIP_DEFLATED) as target:
                for info in source.infolist():
                    data = source.read(info)
                    if info.filename.upper() == TAMPERED:
                        data = flip_vat_amount(data)
                    target.writestr(info, data, zipfile.ZIP_DEFLATED)
            os.rename(part, self.path("out", "tampered.zip"))
        except (OSError, zipfile.BadZipFile) as e:
            print("could not make the tampered copy: %s" % e, flush=True)

    def end_program(self):
        for sig, grace in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
            try:
                os.killpg(self.program.pid, sig)
            except ProcessLookupError:
                return
            try:
                self.program.wait(timeout=grace)
                return
            except subprocess.TimeoutExpired:
                continue

    # --- checks --------------------------------------------------------------

    def checks(self):
        art = self.args.artefacts
        report_path = os.path.join(art, "report.json")
        report = {}
        if os.path.exists(report_path):
            with open(report_path) as f:
                report = json.load(f)
        values = report.get("values", {})
        self.report = report
        shots = sorted(glob.glob(os.path.join(art, "*.png")))
        failure = report.get("failure")
        if not self.check(failure is None and self.exit_code == 0,
                          "the driver finished every step and the program exited with 0 (exit code %s%s)"
                          % (self.exit_code, "; " + failure if failure else "")):
            if shots:
                print("last screenshot: %s" % shots[-1])
            print("--- standard error of the program (last lines):")
            with open(self.path("stderr"), errors="replace") as f:
                print("".join(f.readlines()[-40:]))

        with open(self.args.steps) as f:
            step_names = [s["name"] for s in json.load(f)["steps"]]
        done = [s.get("name") for s in report.get("steps", [])]
        self.check(done == step_names, "steps done: %s" % ", ".join(done))

        uniq = self.sim_info.get("UNIQ")
        # 1. Start.
        if "start" in done:
            self.check(values.get("main_window_visible") is True, "1: the main window is visible")
            self.check(values.get("stack_page") == 0, "1: m_stack on page 0 (%s)" % values.get("stack_page"))
            info = values.get("info_action", {})
            self.check(info.get("visible") is False and info.get("in_visible_menu") is False,
                       "1: the device-information action is hidden and in no visible menu (%s)" % info)
        # 2. Device list.
        if "device-list" in done:
            self.check(values.get("devices_at_start") == self.folders_at_start,
                       "2: the device list shows %s rows, the cache holds %d device folders"
                       % (values.get("devices_at_start"), self.folders_at_start))
        # 3. Readout.
        folders = self.device_folders()
        folder = None
        for device_json in folders:
            if self.jq(device_json, ".uniq") == uniq:
                folder = os.path.dirname(device_json)
        if "read-device" in done:
            row = values.get("read_row", [])
            self.check(bool(row) and row[0] == uniq, "3: the new row shows the simulator's number %s (%s)"
                       % (uniq, row))
            self.check(values.get("devices_after_read") == len(folders),
                       "3: the device list shows %s rows, the cache holds %d device folders"
                       % (values.get("devices_after_read"), len(folders)))
            self.check(int(self.sim_report.get("REQUESTS", "0")) > 0,
                       "3: the simulator counted %s requests" % self.sim_report.get("REQUESTS"))
            self.check(folder is not None, "3: a cache folder holds the device (%s)" % folder)
            if folder:
                name = self.jq(os.path.join(folder, "device.json"), ".name")
                self.check(name == base64.b64encode("Kasa e2e".encode("utf-8")).decode(),
                           "3: device.json names the device \"Kasa e2e\" in Base64 (%s)" % name)
                code, out = self.tool([sys.executable, self.args.check_device, self.read_cache(folder)])
                last = out.strip().splitlines()[-1] if out.strip() else out
                self.check(code == 0 and last.endswith(" 0 failed") and not last.startswith("checks: 0 passed"),
                           "3: check_device.py (openssl) on the cache archive: %s" % last)
        db = self.read_db(folder)
        # 4. Documents.
        if "open-device" in done and db:
            count = self.sql(db, "SELECT count(*) FROM documents")
            self.check(values.get("documents_rows") == count and values.get("sorted_rows") == count,
                       "4: documents rows %s (%s after sorting), sqlite3 count %s"
                       % (values.get("documents_rows"), values.get("sorted_rows"), count))
        self.check_tcp_reads(values, done, folders, folder, db)
        # 5. Filter.
        if "filter-documents" in done and db:
            cashier = values.get("cashier_typed", "")
            count = self.sql(db, "SELECT count(*) FROM documents WHERE doctype=258 AND instr(cashier, '%s') > 0"
                             % cashier.replace("'", "''"))
            self.check(bool(cashier) and values.get("filtered_rows") == count,
                       "5: filtered rows %s, sqlite3 count of receipts with cashier \"%s\" %s"
                       % (values.get("filtered_rows"), cashier, count))
            self.check(values.get("filter_label") == "Filtrowanie danych aktywne.",
                       "5: the label says \"%s\"" % values.get("filter_label"))
        # 6. Sale lines.
        if "sale-lines" in done and db:
            count = self.sql(db, "SELECT count(*) FROM sale")
            expected = min(100000, count) if count is not None else None
            self.check(values.get("sale_rows") == expected,
                       "6: sale rows %s, expected min(100000, %s)" % (values.get("sale_rows"), count))
        # 7. Document view.
        if "view-document" in done and db:
            first = values.get("first_document", [])
            seen = values.get("viewer_title", "") + "\n" + values.get("viewer_text", "")
            self.check(bool(first) and values.get("viewer_class") == "DocumentViewDialog",
                       "7: the document view opened (%s) on the first row %s" % (values.get("viewer_class"), first))
            number = first[values.get("number_column", 3)] if len(first) > 3 else None
            self.check(bool(number) and number in seen,
                       "7: the view shows the document number %s" % number)
        # 8. Settings.
        settings = self.path("data", "ustawienia.json")
        if "settings" in done:
            place = self.jq(settings, ".raport_miejsce")
            self.check(place == "Gdańsk", "8: ustawienia.json has raport_miejsce \"%s\"" % place)
        # 9. Verification.
        if "verify" in done:
            box = values.get("verified", {})
            self.check(box.get("title") == "Sukces" and box.get("text") == "Dane zweryfikowane poprawnie.",
                       "9: the box \"%s\": \"%s\"" % (box.get("title"), box.get("text")))
        # 10. Export.
        exported = self.path("out", "e2e.zip")
        if "export" in done:
            self.check(os.path.isfile(exported), "10: %s exists" % exported)
            if os.path.isfile(exported):
                code, out = self.tool(["unzip", "-tq", exported])
                self.check(code == 0, "10: unzip -t passes (%s)" % out.strip())
                try:
                    with zipfile.ZipFile(exported) as z:
                        described = json.loads(z.read("device.json"))
                except (KeyError, ValueError, zipfile.BadZipFile) as e:
                    described = {"error": str(e)}
                self.check(described.get("uniq") == uniq, "10: its device.json names the device %s (%s)"
                           % (uniq, described.get("uniq")))
                shutil.copy(exported, art)
        # 11. Report.
        pdf = self.path("out", "report.pdf")
        if "report" in done:
            self.check(values.get("report_from") == values.get("report_first")
                       and values.get("report_to") == values.get("report_last")
                       and isinstance(values.get("report_last"), (int, float)) and values.get("report_last") >= 1,
                       "11: the report covers every daily report, %s to %s (of %s to %s)"
                       % (values.get("report_from"), values.get("report_to"), values.get("report_first"),
                          values.get("report_last")))
            self.check(values.get("report_done", {}).get("text") == "Raport gotowy.",
                       "11: the box \"%s\"" % values.get("report_done", {}).get("text"))
            self.check_pdf(pdf, uniq)
        # 12. Quit.
        if "quit" in done and self.exit_code is not None:
            answered = values.get("quit_answered_ms_epoch", 0) / 1000.0
            self.check(self.exit_code == 0 and self.exited_at - answered <= QUIT_TO_EXIT,
                       "12: exit code %s, %.1f s after the answer" % (self.exit_code, self.exited_at - answered))

        if "about" in done:
            self.check_build_text(values.get("about_build_text"))
        if db:
            self.check_lists(values, db, done)
            codes = self.barcodes(self.read_cache(folder)) if folder else {}
            path_of = lambda number: "1/EJ0/DOC/0/00/00/%08d.BIN" % int(number)
            self.check_viewer(values, done, codes, path_of)
            self.check_print(values, done, codes, path_of)
        self.check_tampered(values, done)
        self.check_logs()
        self.check_stderr()
        self.check(self.jq(settings, "has(\"okno_glowne\")") == "true", "ustawienia.json holds \"okno_glowne\"")
        sort = values.get("documents_sort", {})
        stored = self.jq(settings, ".sort_dokumenty | \"\\(.kolumna) \\(.porzadek)\"")
        self.check(stored == "%s %s" % (sort.get("column"), sort.get("order")),
                   "ustawienia.json holds \"sort_dokumenty\" of the sorted documents list (%s, sorted %s)"
                   % (stored, sort))
        self.check(self.sim_report.get("SOURCES") == "127.0.0.1",
                   "the simulator saw only 127.0.0.1 (%s)" % self.sim_report.get("SOURCES"))
        for shot in shots:
            code, out = self.tool(["identify", "-format", "%k", shot])
            colours = int(out) if code == 0 and out.strip().isdigit() else 0
            self.check(colours > 16, "screenshot %s holds %d colours" % (os.path.basename(shot), colours))

    def read_db(self, folder):
        """The index the lists were read from: the snapshot taken after the
        export, else the device folder's own."""
        snapshot = self.path("snapshot", "documents.db")
        if os.path.exists(snapshot):
            return snapshot
        return os.path.join(folder, "documents.db") if folder else None

    def read_cache(self, folder):
        snapshot = self.path("snapshot", "cache")
        return snapshot if os.path.exists(snapshot) else os.path.join(folder, "cache")

    def paths(self, db, where):
        """The file paths of the documents the condition selects, by sqlite3."""
        code, out = self.tool(["sqlite3", "-readonly", db, "SELECT filepath FROM documents WHERE %s;" % where])
        if code != 0:
            self.check(False, "sqlite3 %s: %s" % (where, out.strip()))
            return None
        return sorted(out.splitlines())

    def check_lists(self, values, db, done):
        """The lists show exactly the rows an independent query selects."""
        everything = self.paths(db, "1")
        if "list-all" in done and everything is not None:
            shown = values.get("list_all", [])
            self.check(bool(shown) and sorted(r[0] for r in shown) == everything,
                       "13: the documents list shows all %d documents of sqlite3 (%d rows)"
                       % (len(everything), len(shown)))
            code, out = self.tool(["sqlite3", "-readonly", db,
                                   "SELECT ifnull(docnumber, '') FROM documents ORDER BY docnumber, datetime(docdate);"])
            numbers = [r[1] for r in shown]
            self.check(code == 0 and numbers == out.splitlines(),
                       "13: its numbers stand in the order of the sorted column as sqlite3 orders them")
        results = {}
        for step, key, what, where in DOCUMENT_FILTERS:
            if step not in done:
                continue
            expected = self.paths(db, where)
            shown = sorted(r[0] for r in values.get(key, []))
            results[step] = shown
            # Every filter but the lower-case cashier (nobody's name holds
            # "kowal") must leave some rows and drop some.
            telling = step == "filter-cashier-lower" or (shown and everything and len(shown) < len(everything))
            self.check(expected is not None and shown == expected and bool(telling),
                       "14: %s: %d rows, sqlite3 selects %s" % (what, len(shown), len(expected or [])))
        if "filter-cashier" in results and "filter-cashier-lower" in results:
            self.check(results["filter-cashier"] != results["filter-cashier-lower"],
                       "14: \"kowal\" and \"Kowal\" select different rows (%d, %d)"
                       % (len(results["filter-cashier-lower"]), len(results["filter-cashier"])))
        if "filter-sale-name" in done:
            code, out = self.tool(["sqlite3", "-readonly", db,
                                   "SELECT filepath || '#' || recidx FROM sale WHERE lower(name) GLOB '*kawa*';"])
            expected = sorted(out.splitlines()) if code == 0 else None
            shown = sorted("%s#%s" % (r[0], r[1]) for r in values.get("list_sale_name", []))
            names = sorted(set(r[2] for r in values.get("list_sale_name", [])))
            self.check(bool(shown) and shown == expected,
                       "14: sale lines named like %%kawa%%: %d rows (%s), sqlite3 selects %s"
                       % (len(shown), ", ".join(names), len(expected or [])))

    def barcodes(self, cache):
        """The barcode data every document prints, as check_device.py reads it."""
        code, out = self.tool([sys.executable, self.args.check_device, "--barcodes", cache])
        try:
            return json.loads(out) if code == 0 else {}
        except ValueError:
            return {}

    def decoded(self, pngs, kinds, one_by_one=False):
        """Every barcode of the kinds ZXingReader finds in the pictures, as
        bytes; one picture a call (four at a time) where the reader may abort
        on one of them."""
        if not pngs:
            return set()
        formats = ",".join(sorted(set(ZXING_FORMATS.get(k, "Any") for k in kinds)))
        batches = [[p] for p in pngs] if one_by_one else [pngs]
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            outs = pool.map(lambda batch: self.tool(["ZXingReader", "-escape", "-format", formats] + batch)[1], batches)
        out = "".join(outs)
        found = set()
        for line in out.splitlines():
            if line.startswith("Bytes:"):
                found.add(bytes.fromhex(line.split(":", 1)[1].strip()))
        return found

    def expected_code(self, kind, text):
        data = text.encode("latin-1")
        if kind == 6:
            total = sum(int(c) * (3 if i % 2 else 1) for i, c in enumerate(text))
            data += str((10 - total % 10) % 10).encode()
        return data

    def check_viewer(self, values, done, codes, path_of):
        """The viewer shows each chosen document as its golden lines, with
        barcodes that scan back to what the document holds."""
        art = self.args.artefacts
        for number, name in VIEWED:
            if "view-" + name not in done:
                continue
            golden = golden_lines(name)
            text = values.get("text_" + name, "")
            self.check(text.split("\n") == golden,
                       "15: the viewer's text of document %s is the golden %s text%s"
                       % (number, name, first_difference(text.split("\n"), golden)))
            pages = [os.path.join(art, f) for f in values.get("pages_" + name, [])]
            for kind, data in codes.get(path_of(number), []):
                expected = self.expected_code(kind, data)
                found = self.decoded(pages, [kind])
                self.check(expected in found, "15: the viewer's pages of document %s hold the %s code \"%s\" (%s)"
                           % (number, ZXING_FORMATS[kind], data, ", ".join(repr(f) for f in found) or "none found"))
            self.check(bool(pages), "15: %d page pictures of document %s" % (len(pages), number))

    def check_print(self, values, done, codes, path_of):
        """The print of chosen documents: their golden lines in order and their barcodes."""
        pdf = self.path("out", "documents.pdf")
        if "print-documents" not in done:
            return
        if not self.check(os.path.isfile(pdf) and values.get("print_done", {}).get("text") == "Raport gotowy.",
                          "16: the document print %s exists" % pdf):
            return
        shutil.copy(pdf, self.args.artefacts)
        printed = [squeeze(l) for l in self.pdf_columns(pdf) if squeeze(l)]
        names = dict(VIEWED)
        for number in PRINTED:
            codes_here = [data for _kind, data in codes.get(path_of(number), [])]
            # Each document's text from its numbered header on, wherever the
            # print places it; the header block differs (the print numbers
            # its documents), and the lines the view adds for pictures and
            # barcodes are no print text.
            heads = [i for i, l in enumerate(printed) if l.endswith("plik:" + path_of(number))]
            at = heads[0] + 1 if len(heads) == 1 else len(printed)
            body = [squeeze(l) for l in golden_lines(names[number])[4:]
                    if squeeze(l) and not is_view_only(l, codes_here)]
            missing = None
            for line in body:
                while at < len(printed) and printed[at] != line:
                    at += 1
                if at == len(printed):
                    missing = line
                    break
                at += 1
            self.check(len(heads) == 1 and missing is None,
                       "16: pdftotext holds document %s once (%d) with its %d golden lines in order%s"
                       % (number, len(heads), len(body), "" if missing is None else " (missing from \"%s\")" % missing))
        wanted = [(number, kind, data) for number in PRINTED for kind, data in codes.get(path_of(number), [])]
        found = self.decoded(self.print_tiles(pdf), sorted(set(kind for _n, kind, _d in wanted)), one_by_one=True)
        for number, kind, data in wanted:
            self.check(self.expected_code(kind, data) in found,
                       "16: the printed pages hold the %s code \"%s\" of document %s"
                       % (ZXING_FORMATS[kind], data, number))

    def print_tiles(self, pdf):
        """The print's pages at 300 dpi cut into overlapping tiles a column
        wide: on a whole page ZXingReader scales small symbols away and its
        merging of 1-D results fails an assertion over the page's many lines."""
        if self.tool(["pdftoppm", "-r", "300", "-gray", pdf, self.path("out", "print")])[0] != 0:
            return []
        tiles = []
        for page in sorted(glob.glob(self.path("out", "print*.pgm"))):
            width, height, pixels = read_pgm(page)
            column = width // 3
            for left in range(0, width - column + 1, column):
                for top in range(0, max(1, height - 100), 250):
                    rows = min(500, height - top)
                    tile = b"".join(pixels[(top + y) * width + left:(top + y) * width + left + column]
                                    for y in range(rows))
                    if min(tile) >= 128:
                        continue
                    name = "%s-%d-%d.pgm" % (page[:-4], left, top)
                    with open(name, "wb") as f:
                        f.write(b"P5 %d %d 255\n" % (column, rows) + tile)
                    tiles.append(name)
        return tiles

    def pdf_columns(self, pdf):
        """The lines of pdftotext -layout column by column, page by page: the
        print lays documents out in three equal columns of a page."""
        code, out = self.tool(["pdfinfo", pdf])
        pages, width, height = 0, 0.0, 0.0
        for line in out.splitlines():
            if line.startswith("Pages:"):
                pages = int(line.split()[1])
            elif line.startswith("Page size:"):
                width, height = float(line.split()[2]), float(line.split()[4])
        lines = []
        for page in range(1, pages + 1):
            for column in range(3):
                code, out = self.tool(["pdftotext", "-layout", "-enc", "UTF-8", "-f", str(page), "-l", str(page),
                                       "-x", str(int(width * column / 3)), "-y", "0", "-W", str(int(width / 3)),
                                       "-H", str(int(height)), pdf, "-"])
                lines += out.splitlines()
        return lines

    def check_tampered(self, values, done):
        """The verification of the tampered copy names that document, and
        past it only the chain link of the document after it: the changed
        document's own link value cannot be taken, so its successor's link
        cannot be confirmed."""
        if "verify-tampered" not in done:
            return
        heading = values.get("tampered_heading", "")
        errors = [l for l in values.get("tampered_errors", "").splitlines() if l.strip()]
        named = set()
        for line in errors:
            for word in line.replace("\\", "/").split():
                if ".BIN" in word.upper():
                    named.add(os.path.basename(word.strip(".,:;()[]'\"")).upper())
        tampered = os.path.basename(TAMPERED)
        successor = "%08d.BIN" % (int(tampered[:8]) + 1)
        signature = [l for l in errors if tampered in l.upper() and "błąd sygnatury" in l]
        link = [l for l in errors if successor in l.upper() and "[M,SHA256]" in l]
        self.check(heading == "Wystąpiły błędy weryfikacji." and len(errors) == 2 and len(signature) == 1
                   and len(link) == 1 and named == {tampered, successor},
                   "17: verifying the copy with a byte of %s flipped: \"%s\", its signature error and its "
                   "successor's link, nothing else (%s)" % (TAMPERED, heading, " | ".join(errors)))

    def check_tcp_reads(self, values, done, folders, folder, db):
        """The second and third reads of the device, over cash-register frames
        and over printer text frames: each ends with the device's documents in
        the list, as many as the UDP read listed, served by the TCP front."""
        uniq = self.sim_info.get("UNIQ")
        listed = values.get("documents_rows")
        count = self.sql(db, "SELECT count(*) FROM documents") if db else None
        for front, step, _, word in TCP_READS:
            if step not in done:
                continue
            port = self.tcp[front]["info"].get("PORT")
            row = values.get(front + "_row", [])
            address = "127.0.0.1:%s\n%s" % (port, word)
            self.check(len(row) > 4 and row[0] == uniq and row[4] == address,
                       "%s: the device's row shows %s at %s (%s)" % (front, uniq, address.replace("\n", " "), row))
            self.check(values.get(front + "_devices") == len(folders),
                       "%s: the device list shows %s rows, the cache holds %d device folders"
                       % (front, values.get(front + "_devices"), len(folders)))
            self.check(values.get(front + "_documents") == listed and listed == count,
                       "%s: documents rows %s after the read, %s after the UDP read, sqlite3 count %s"
                       % (front, values.get(front + "_documents"), listed, count))
            report = self.tcp[front]["report"]
            requests, frames = int(report.get("REQUESTS", "0")), int(report.get("FRAMES", "0"))
            commands = dict(pair.split(":") for pair in report.get("COMMANDS", "").split(",") if pair)
            self.check(requests > 0 and frames >= requests and report.get("FRAME_ERRORS") == "0",
                       "%s: the simulator served %d requests in %d frames, %s of them bad"
                       % (front, requests, frames, report.get("FRAME_ERRORS")))
            # Both phases: the description files fetched, the device's folders listed.
            self.check("0x42" in commands and "0x41" in commands and int(report.get("CONNECTIONS", "0")) >= 2,
                       "%s: files sent and folders listed over %s connections (%s)"
                       % (front, report.get("CONNECTIONS"), report.get("COMMANDS")))
            self.check(report.get("SOURCES") == "127.0.0.1",
                       "%s: the simulator saw only 127.0.0.1 (%s)" % (front, report.get("SOURCES")))
        if "read-device-printer" in done and folder:
            comm = self.jq(os.path.join(folder, "device.json"), ".comm | \"\\(.proto) \\(.port)\"")
            expected = "2 %s" % self.tcp["printer"]["info"].get("PORT")
            self.check(comm == expected, "device.json keeps the last read's protocol and port \"%s\" (%s)"
                       % (expected, comm))

    def check_pdf(self, pdf, uniq):
        if not self.check(os.path.isfile(pdf), "11: %s exists" % pdf):
            return
        shutil.copy(pdf, self.args.artefacts)
        code, out = self.tool(["pdfinfo", pdf])
        pages = 0
        for line in out.splitlines():
            if line.startswith("Pages:"):
                pages = int(line.split()[1])
        self.check(code == 0 and pages >= 1, "11: pdfinfo shows %d pages" % pages)
        code, out = self.tool(["pdffonts", pdf])
        rows = out.splitlines()[2:] if code == 0 else []
        # Columns: name, type, encoding, emb, sub, uni, object ID; "emb" is
        # the fifth field from the end.
        embedded = [r.split()[-5] == "yes" for r in rows if r.strip()]
        self.check(code == 0 and embedded and all(embedded), "11: pdffonts lists %d fonts, all embedded" % len(rows))
        code, out = self.tool(["pdftotext", "-enc", "UTF-8", pdf, "-"])
        self.check(code == 0 and uniq in out and "Gdańsk" in out,
                   "11: pdftotext holds the unique number and \"Gdańsk\"")

    def check_logs(self):
        logs = sorted(glob.glob(os.path.join(self.user, "logs", "*.log")))
        if not self.check(bool(logs), "a log file in the per-user logs folder"):
            return
        text = ""
        for log in logs:
            with open(log, encoding="utf-8", errors="replace") as f:
                text += f.read()
            shutil.copy(log, self.args.artefacts)
        for wanted in ("Restarted logging: ", "Conditions: ", "Saved config."):
            self.check(wanted in text, "the log holds \"%s\"" % wanted)
        for unwanted in ("Query failed", "Cannot open database", "Cannot queue arguments"):
            self.check(unwanted not in text, "the log holds no \"%s\"" % unwanted)
        conditions = [line for line in text.split("Conditions: ")[1:] if "Rodzaj dokumentu: Paragon" in line]
        self.check(bool(conditions), "5: the log's \"Conditions: \" name \"Rodzaj dokumentu: Paragon\"")
        # The typed text reaches the conditions as typed.
        cashier = "Z kasjerem zawierającym: %s\n" % self.report.get("values", {}).get("cashier_typed")
        self.check(any(cashier in c for c in conditions), "5: the same conditions hold \"%s\"" % cashier.strip())
        for line in DEVICE_INFO_LINES:
            self.check(line not in text, "the device-information action never ran (no \"%s\")" % line)

    def check_build_text(self, shown):
        """The launcher's short build text in the about dialog: its revision
        and date are those readelf shows in the program file's description."""
        code, out = self.tool(["readelf", "-p", ".r7version", self.args.program])
        described = re.search(r"FileDescription=.* (\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}) \((.+)\)", out)
        if not self.check(code == 0 and described is not None, "readelf shows the program's description"):
            return
        expected = "Wersja kompilacji aplikacji:: v=%s,d=%s" % (described.group(2), described.group(1))
        first = (shown or "").split("\n")[0]
        # A build with the TEST ONLY demo keys adds its marker before the word size.
        self.check(re.fullmatch(re.escape(expected) + r"( \[TEST ONLY DEMO KEYS\])? \(64-bit\)", first) is not None,
                   "the about dialog shows the short build text \"%s\" (%s)" % (expected, first))

    def check_stderr(self):
        with open(self.path("stderr"), encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        shutil.copy(self.path("stderr"), os.path.join(self.args.artefacts, "stderr.txt"))
        qt = [l for l in lines if "QTMSG[" in l and not any(b in l for b in BENIGN_QT_MESSAGES)]
        self.check(not qt, "standard error has no Qt message%s" % (": " + "; ".join(qt[:5]) if qt else ""))

    def times(self):
        print("step times (information, not checked):")
        for i, step in enumerate(self.report.get("steps", [])):
            print("  %2d %-18s %8.3f s" % (i + 1, step.get("name"), step.get("ms", 0) / 1000.0))

    def execute(self):
        try:
            self.prepare()
            if self.start_simulator():
                self.run_program()
            self.stop_simulator()
            self.checks()
            self.times()
        finally:
            if self.program and self.program.poll() is None:
                self.end_program()
            for process in [self.simulator] + [sim["process"] for sim in self.tcp.values()]:
                if process and process.poll() is None:
                    process.kill()
                    process.wait()
            if self.root and not os.environ.get("R7_E2E_KEEP"):
                shutil.rmtree(self.root, ignore_errors=True)
            elif self.root:
                print("kept: %s" % self.root)
        if self.failures:
            print("FAILED: %d checks" % len(self.failures))
            return 1
        print("PASS")
        return 0


def flip_vat_amount(data):
    """The document with one bit of its VAT summary ('v') changed: signatures
    break, nothing the index holds changes."""
    at = 0
    while at + 6 <= len(data):
        code = (data[at + 2] << 8) | data[at + 3]
        length = (data[at + 4] << 8) | data[at + 5]
        if length < 6:
            break
        if code == ord("v"):
            changed = bytearray(data)
            changed[at + 6 + 56] ^= 0x01
            return bytes(changed)
        at += length
    raise OSError("no VAT summary in %s" % TAMPERED)


def read_pgm(path):
    """Width, height and grey bytes of a binary PGM file as pdftoppm -gray writes it."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        start = at
        while at < len(data) and not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + width * height]


def golden_lines(name):
    with open(os.path.join(GOLDEN, "standard-%s.txt" % name), encoding="utf-8") as f:
        text = f.read()
    if text.endswith("\n"):
        text = text[:-1]
    return ["" if l == "<empty>" else l for l in text.split("\n")]


def first_difference(actual, expected):
    for i in range(max(len(actual), len(expected))):
        a = actual[i] if i < len(actual) else "<none>"
        e = expected[i] if i < len(expected) else "<none>"
        if a != e:
            return " (line %d: \"%s\", golden \"%s\")" % (i + 1, a, e)
    return ""


def squeeze(line):
    """A line without blanks: a PDF spaces letters of stretched fonts its own way."""
    return "".join(line.split())


def is_view_only(line, codes):
    """Lines the text view holds but the print draws as pictures: the picture
    mark, and a barcode's text with its wrapped rest."""
    text = line.strip()
    return ("GRAFIKA" in text or text.startswith("KOD KRESKOWY:")
            or any(text and text in data for data in codes))


def loopback_up():
    """Brings lo up inside a fresh network namespace."""
    code = subprocess.call(["ip", "link", "set", "lo", "up"])
    return code == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("program", "simulator", "plugins", "steps", "check-device", "artefacts"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--in-namespace", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    for name in ("program", "simulator", "plugins", "steps", "check_device", "artefacts"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    if not args.in_namespace:
        if subprocess.call(["unshare", "-rn", "true"], stderr=subprocess.DEVNULL) == 0:
            print("network: a namespace of its own with only lo up (unshare -rn)", flush=True)
            return subprocess.call(["unshare", "-rn", sys.executable, os.path.abspath(__file__), "--in-namespace"]
                                   + sys.argv[1:])
        print("network: the machine's own (unshare -rn is not available); every address is 127.0.0.1",
              flush=True)
    elif not loopback_up():
        print("FAIL  could not bring lo up in the new network namespace")
        return 1
    return Run(args).execute()


if __name__ == "__main__":
    sys.exit(main())
