"""Serving and connecting securely, in-process and over loopback only: TLS,
mutual TLS, bearer tokens checked by the server's interceptor and read again
on SIGHUP, headers on every call, local sockets of mode 0600, the refusal to
serve the network in clear, and one-line errors that name the file or the
handshake fault without ever showing a token."""

import asyncio
import os
import signal
import stat
import subprocess
import sys
import time
from concurrent import futures

import grpc
import pytest
from grpc_health.v1 import health_pb2, health_pb2_grpc

import ostrel
from ostrel import pem
from ostrel.connection import explain, profiles, targets
from ostrel.connection import settings as connection_settings
from ostrel.connection import headers as header_texts
from ostrel.api import common_pb2 as C
from ostrel.api import service_pb2 as S
from ostrel.api import service_pb2_grpc
from ostrel.server import OstrelServer, TlsFiles

TOKEN = "s3cret-T0ken-never-shown"
HELLO = S.ConnectRequest(client="t")


@pytest.fixture(scope="module")
def servers(tmp_path_factory, request):
    """Servers by kind, started once per module: plain, tls, mtls, other-name, tokens."""
    paths = request.getfixturevalue("certs")
    folder = tmp_path_factory.mktemp("servers")
    tokens = folder / "tokens"
    tokens.write_text("# operators\n\nfirst-token\n%s\n" % TOKEN)
    tokens.chmod(0o600)  # a secret: its owner's only
    settings = {
        "plain": {},
        "tls": {"tls": TlsFiles(*paths["server"])},
        "mtls": {"tls": TlsFiles(*paths["server"], client_ca=paths["ca"][0])},
        "other-name": {"tls": TlsFiles(*paths["other"])},
        "tokens": {"tls": TlsFiles(*paths["server"]), "token_file": str(tokens)},
    }
    started = {kind: OstrelServer(db=str(folder / ("%s.sqlite3" % kind)), port=0, time_scale=0, **extra).start()
               for kind, extra in settings.items()}
    # Servers our own would refuse to start: a certificate that has expired
    # since, and a certificate for another name on a local socket.
    started["expired"] = RawTls(paths["expired"], "127.0.0.1:0")
    started["socket-other-name"] = RawTls(paths["other"], "unix:%s" % (folder / "other.sock"))
    yield started
    for server in started.values():
        server.stop(grace=0)


def call(target, **settings):
    """The connect answer's code name, or the one line explaining the failure."""
    stub = ostrel.connect(target, **settings)
    with stub:
        try:
            return C.Code.Name(stub.connect(HELLO, timeout=5).code)
        except grpc.RpcError as error:
            return explain.explain(error.code().name, error.details(), connection_settings.check(target, **settings))


# name, server, connect settings (files named by certificate), what the answer must hold
class RawTls:
    """A TLS server of Echo on certificate files taken as they are."""

    def __init__(self, files, address):
        cert, key = (open(path, "rb").read() for path in files)
        self.server = grpc.server(futures.ThreadPoolExecutor(2))
        service_pb2_grpc.add_OstrelServicer_to_server(Echo(), self.server)
        self.port = self.server.add_secure_port(address, grpc.ssl_server_credentials([(key, cert)]))
        self.target = address if address.startswith("unix:") else "127.0.0.1:%d" % self.port
        self.server.start()

    def stop(self, grace):
        self.server.stop(grace)


ROWS = [
    ("TLS ok", "tls", {"cacert": "ca"}, "SUCCESS"),
    ("certificate expired since the server started", "expired", {"cacert": "ca"},
     "the server's certificate is out of its validity period (certificate has expired); the server needs a "
     "renewed certificate"),
    ("a local socket checks the name localhost", "socket-other-name", {"cacert": "ca"},
     "does not carry the name 'localhost'"),
    ("untrusted CA", "tls", {"cacert": "rogue-ca"}, "not trusted (unable to get local issuer certificate)"),
    ("system roots", "tls", {"plaintext": False}, "give the CA that signed it with --cacert"),
    ("wrong name", "other-name", {"cacert": "ca"}, "does not carry the name '127.0.0.1'; give the name"),
    ("--authority fixes the name", "other-name", {"cacert": "ca", "authority": "cell-7.lab.example"}, "SUCCESS"),
    ("mutual TLS", "mtls", {"cacert": "ca", "cert": "client"}, "SUCCESS"),
    ("mutual TLS without a certificate", "mtls", {"cacert": "ca"}, "wants a client certificate (--cert and --key)"),
    ("mutual TLS, a foreign certificate", "mtls", {"cacert": "ca", "cert": "rogue-client"},
     "does not accept the client certificate"),
    ("plaintext client, TLS server", "tls", {"plaintext": True}, "speaks TLS; drop --plaintext"),
    ("loopback default, TLS server", "tls", {}, "speaks TLS; give its CA with --cacert"),
    ("TLS client, plaintext server", "plain", {"cacert": "ca"}, "server speaks plaintext; add --plaintext"),
    ("token ok", "tokens", {"cacert": "ca", "token": TOKEN}, "SUCCESS"),
    ("token missing", "tokens", {"cacert": "ca"}, "needs a bearer token"),
    ("token wrong", "tokens", {"cacert": "ca", "token": "guess"}, "the bearer token was not accepted"),
]


@pytest.mark.parametrize("name, kind, settings, expected", ROWS, ids=[row[0] for row in ROWS])
def test_handshakes_and_tokens_answer_or_explain_in_one_line(servers, certs, name, kind, settings, expected):
    files = {}
    for option, value in settings.items():
        if option == "cacert":
            files["cacert"] = certs[value][0]
        elif option == "cert":
            files["cert"], files["key"] = certs[value]
        else:
            files[option] = value
    answer = call(servers[kind].target, **files)
    assert expected in answer and "\n" not in answer and TOKEN not in answer, answer


def test_tokens_are_read_again_and_a_bad_file_keeps_the_old_ones(tmp_path, certs, caplog):
    tokens = tmp_path / "tokens"
    tokens.write_text("old\n")
    tokens.chmod(0o600)
    server = OstrelServer(db=str(tmp_path / "db"), port=0, time_scale=0, token_file=str(tokens)).start()
    target = "127.0.0.1:%d" % server.port
    try:
        assert call(target, token="old") == "SUCCESS"
        with grpc.insecure_channel(target) as channel:  # health probes need no token
            probe = health_pb2_grpc.HealthStub(channel).Check(health_pb2.HealthCheckRequest(), timeout=5)
            assert probe.status == health_pb2.HealthCheckResponse.SERVING
        tokens.write_text("new\n")
        assert server.tokens.reload()
        assert call(target, token="new") == "SUCCESS" and "not accepted" in call(target, token="old")
        tokens.write_text("# all tokens removed\n")
        assert not server.tokens.reload()  # kept: a file without tokens would lock everyone out
        tokens.unlink()
        assert not server.tokens.reload()
        assert call(target, token="new") == "SUCCESS"
    finally:
        server.stop(grace=0)
    kept = [r.getMessage() for r in caplog.records if "keeping" in r.getMessage()]
    assert len(kept) == 2 and "holds no token" in kept[0] and "No such file" in kept[1]


class Echo(service_pb2_grpc.OstrelServicer):
    """Answers connect with the metadata of the call."""

    def connect(self, request, context):
        seen = sorted("%s=%s" % item for item in context.invocation_metadata() if item[0].startswith("x-"))
        return C.Status(code=C.SUCCESS, message=";".join(seen))


@pytest.fixture
def echo():
    server = grpc.server(futures.ThreadPoolExecutor(2))
    service_pb2_grpc.add_OstrelServicer_to_server(Echo(), server)
    port = server.add_insecure_port("127.0.0.1:0")
    server.start()
    yield "127.0.0.1:%d" % port
    server.stop(None)


def test_headers_reach_every_call_sync_and_asyncio(echo):
    headers = [header_texts.parse_header("X-Site: lab 7"), ("x-run", "42"), ("x-trace-bin", "AAEC")]
    seen = "x-run=42;x-site=lab 7;x-trace-bin=b'\\x00\\x01\\x02'"
    with ostrel.connect(echo, headers=headers) as stub:
        assert stub.connect(HELLO, timeout=5).message == seen

    async def run():
        async with ostrel.connect(echo, headers=headers, aio=True) as stub:
            return (await stub.connect(HELLO, timeout=5)).message

    assert asyncio.run(run()) == seen


@pytest.mark.parametrize("text, fragment", [
    ("no colon", "as 'name: value'"),
    (": value", "as 'name: value'"),
    ("grpc-status: 0", "reserves names starting with 'grpc-'"),
    ("x site: 1", "the header text is not a header"),  # never echoed: it may be a value without its colon
    ("te: trailers", "set by gRPC itself"),
    ("x-a: caf\u00e9", "printable ASCII"),
    ("x-a: line\nbreak", "printable ASCII"),
])
def test_headers_grpc_would_refuse_are_refused_up_front(text, fragment):
    with pytest.raises(ValueError) as refused:
        header_texts.parse_header(text)
    assert fragment in str(refused.value)


@pytest.mark.parametrize("settings, fragment", [
    ({"plaintext": True, "cacert": "ca.pem"}, "cacert cannot be used with plaintext: it sets up TLS"),
    ({"plaintext": True, "authority": "x"}, "authority cannot be used with plaintext"),
    ({"cert": "pem"}, "cert needs key"),
    ({"key": "pem"}, "key needs cert"),
    ({"token": "two words"}, "token is not a token: it holds spaces"),
    ({"token": " "}, "token is empty"),
    ({"token": TOKEN, "token_file": "t"}, "token and token_file cannot be used together"),
    ({"token": TOKEN, "headers": [("authorization", "Basic x")]}, "cannot be given together with token"),
    ({"authority": ""}, "authority is empty: give the name that the server's certificate carries"),
    ({"plaintext": 1}, "plaintext must be True, False or None"),
    # A token in clear to a target off this machine, asked for or chosen for its first address.
    ({"plaintext": True, "token": TOKEN}, "token would travel in clear over plaintext to cell:1"),
    ({"target": "ipv4:127.0.0.1:5,192.0.2.7:5", "plaintext": True, "token": TOKEN}, "give plaintext_token"),
    ({"headers": [("x-trace-bin", "not base64!")]}, "header 'x-trace-bin' must be base64"),
    ({"headers": [("x-site", b"bytes")]}, "header 'x-site' must be printable ASCII text"),
])
def test_settings_that_cannot_work_are_refused_before_any_channel(settings, fragment):
    settings = dict(settings)
    with pytest.raises(ValueError) as refused:
        connection_settings.check(settings.pop("target", "cell:1"), **settings)
    assert fragment in str(refused.value) and TOKEN not in str(refused.value)


@pytest.mark.parametrize("target, settings, metadata", [
    ("cell:1", {"plaintext": True, "token": TOKEN, "plaintext_token": True}, [("authorization", "Bearer " + TOKEN)]),
    ("localhost:1", {"plaintext": True, "token": TOKEN}, [("authorization", "Bearer " + TOKEN)]),
    ("unix:/run/o.sock", {"token": TOKEN}, [("authorization", "Bearer " + TOKEN)]),
    ("cell:1", {"headers": [("x-trace-bin", "AAEC")]}, [("x-trace-bin", b"\0\1\2")]),
    ("cell:1", {"headers": [("x-trace-bin", "AAECAw")]}, [("x-trace-bin", b"\0\1\2\3")]),  # unpadded, as gRPC writes it
    ("cell:1", {"headers": [("x-trace-bin", b"\xff")]}, [("x-trace-bin", b"\xff")]),
])
def test_settings_that_can_work_make_their_metadata(target, settings, metadata):
    checked = connection_settings.check(target, **settings)
    assert list(checked.metadata) == metadata
    assert all(repr(name) in repr(checked) and repr(value) not in repr(checked) for name, value in metadata)


def test_the_settings_show_no_secret(certs):
    cert, key = certs["client"]
    checked = connection_settings.check("cell:1", cacert=certs["ca"][0], cert=cert, key=key, token=TOKEN)
    with open(key) as handle:
        body = "".join(handle.read().splitlines()[1:-1])
    profile = profiles.Profile("lab", "config.toml", {"token": TOKEN, "key": key, "target": "cell:1"})
    for shown in (repr(checked), repr(profile)):
        assert TOKEN not in shown and body[:16] not in shown and "<hidden>" in shown


@pytest.mark.parametrize("target, loopback", [
    ("localhost:1", True), ("127.8.9.10:1", True), ("[::1]:1", True), ("unix:/run/o.sock", True),
    ("unix:///run/o.sock", True), ("ipv4:127.0.0.1:5", True), ("dns:///localhost:5", True),
    ("cell.lab:1", False), ("10.0.0.1:1", False), ("[fe80::1]:1", False), ("localhost.evil.example:1", False),
    # Every address of a list counts, not the first only.
    ("ipv4:127.0.0.1:50051,192.0.2.7:50051", False), ("ipv4:127.0.0.1:1,127.0.0.2:1", True),
    ("ipv6:[::1]:1,[2001:db8::7]:1", False), ("ipv6:[::1]:1,[::1]:2", True),
    # A DNS server named in the target resolves names as it likes; only a literal address is trusted.
    ("dns://192.0.2.53/localhost:5", False), ("dns://127.0.0.1/localhost:5", False),
    ("dns://192.0.2.53/127.0.0.1:5", True), ("unix-abstract:ostrel", True),
])
def test_plaintext_is_the_default_for_loopback_targets_only(target, loopback):
    assert targets.is_loopback(target) is loopback
    assert connection_settings.check(target).plaintext is loopback


@pytest.mark.parametrize("target", ["127.0.0.1:99999", "localhost:0", "[::1]:x", "cell:65536"])
def test_a_port_out_of_range_is_refused_rather_than_wrapped(target):
    with pytest.raises(ValueError, match="must be 1 to 65535"):
        connection_settings.check(target)


def test_certificate_files_are_checked_naming_file_and_fault(tmp_path, certs):
    junk = tmp_path / "junk.pem"
    junk.write_text("not pem\n")
    encrypted = tmp_path / "encrypted.key"
    encrypted.write_text("-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----\n")
    cases = [
        (dict(cacert=str(tmp_path / "missing.pem")), "cannot read the CA file %s" % (tmp_path / "missing.pem")),
        (dict(cacert=str(junk)), "the CA file %s holds no PEM certificate" % junk),
        (dict(cert=certs["client"][0], key=str(encrypted)), "holds an encrypted private key"),
        (dict(cert=certs["client"][0], key=certs["server"][1]),
         "the key file %s does not belong to the certificate in %s" % (certs["server"][1], certs["client"][0])),
    ]
    for settings, text in cases:
        with pytest.raises(pem.PemError) as refused:
            connection_settings.check("cell:1", **settings)
        assert text in str(refused.value)
    start, end = pem.validity(pem.certificates(certs["expired"][0], "x")[1][0])
    assert (end - start).days == 9


def server_process(*argv, env=None):
    return subprocess.Popen([sys.executable, "-m", "ostrel.server", "--time-scale", "0", *argv],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)


def test_unix_socket_is_for_its_user_only_and_removed_at_stop(tmp_path):
    path = tmp_path / "o.sock"
    proc = server_process("--unix", str(path), "--db", str(tmp_path / "db"))
    try:
        assert proc.stdout.readline().startswith("ostrel-server listening on unix:%s" % path)
        assert stat.S_IMODE(os.stat(path).st_mode) == 0o600 and stat.S_ISSOCK(os.stat(path).st_mode)
        assert call("unix:%s" % path) == "SUCCESS"
        second = subprocess.run([sys.executable, "-m", "ostrel.server", "--unix", str(path), "--db",
                                 str(tmp_path / "db2")], capture_output=True, text=True, timeout=30)
        assert second.returncode == 2 and second.stderr.count("\n") == 1
        assert "another server is listening there" in second.stderr
    finally:
        proc.send_signal(signal.SIGINT)
        proc.communicate(timeout=10)
    assert proc.returncode == 0 and not path.exists()


def test_sighup_reloads_the_token_file_with_one_log_line(tmp_path, certs):
    tokens = tmp_path / "tokens"
    tokens.write_text("%s\n" % TOKEN)
    tokens.chmod(0o600)
    proc = server_process("--port", "0", "--db", str(tmp_path / "db"), "--tls-cert", certs["server"][0],
                          "--tls-key", certs["server"][1], "--token-file", str(tokens))
    try:
        target = proc.stdout.readline().split()[3]
        assert call(target, cacert=certs["ca"][0], token=TOKEN) == "SUCCESS"
        tokens.write_text("fresh\n")
        proc.send_signal(signal.SIGHUP)
        deadline = time.monotonic() + 10
        while call(target, cacert=certs["ca"][0], token="fresh") != "SUCCESS":
            assert time.monotonic() < deadline
            time.sleep(0.05)
        tokens.write_bytes(b"\xff\n")
        proc.send_signal(signal.SIGHUP)
        time.sleep(0.3)
        assert call(target, cacert=certs["ca"][0], token="fresh") == "SUCCESS"
    finally:
        proc.send_signal(signal.SIGTERM)
        _, err = proc.communicate(timeout=10)
    assert proc.returncode == 0 and TOKEN not in err and "fresh" not in err
    assert err.count("read 1 tokens from") == 1 and err.count("keeping the 1 tokens read before") == 1


SERVER_FAULTS = [
    (["--host", "0.0.0.0"], "refusing to serve 0.0.0.0 without TLS"),
    (["--host", "0.0.0.0", "--insecure", "--token-file", "{tokens}"], "tokens on 0.0.0.0 without TLS"),
    (["--tls-cert", "{expired_pem}", "--tls-key", "{expired_key}"], "the certificate in {expired_pem} expired on"),
    (["--tls-cert", "{server_pem}", "--tls-key", "{other_key}"], "the key file {other_key} does not belong"),
    (["--tls-cert", "{server_key}", "--tls-key", "{server_key}"], "{server_key} holds no PEM certificate"),
    (["--tls-cert", "{server_pem}", "--tls-key", "{tmp}/none.key"], "cannot read the key file {tmp}/none.key"),
    (["--tls-cert", "{server_pem}"], "give both, or neither"),
    (["--tls-client-ca", "{ca_pem}"], "needs --tls-cert and --tls-key"),
    (["--token-file", "{tmp}/none"], "cannot read the token file"),
    (["--token-file", "{tmp}/empty"], "holds no token"),
    (["--db", ""], "the database path is empty"),
    (["--db", "{tmp}"], "is a directory"),
    (["--time-scale", "nan"], "--time-scale"),
    (["--time-scale", "inf"], "--time-scale"),
    (["--time-scale", "1e309"], "--time-scale"),
    (["--port", "{busy}"], "Address already in use"),
    (["--host", "host.invalid", "--insecure"], "cannot resolve 'host.invalid'"),
]


@pytest.mark.parametrize("argv, text", SERVER_FAULTS, ids=[" ".join(row[0]) for row in SERVER_FAULTS])
def test_server_start_faults_are_one_line_exit_2_and_leave_nothing(tmp_path, certs, argv, text, servers):
    folder = tmp_path / "run"
    folder.mkdir()
    (folder / "tokens").write_text("%s\n" % TOKEN)
    (folder / "tokens").chmod(0o600)
    (folder / "empty").write_text("# none yet\n")
    (folder / "empty").chmod(0o600)
    names = {"tmp": str(folder), "tokens": str(folder / "tokens"), "busy": str(servers["plain"].port)}
    for name, (cert, key) in certs.items():
        names.update({name + "_pem": cert, name + "_key": key})
    argv = [a.format(**names) for a in argv]
    before = sorted(os.listdir(folder))
    argv = argv if "--db" in argv else argv + ["--db", str(folder / "db.sqlite3")]
    env = dict(os.environ, GRPC_VERBOSITY="DEBUG")  # the server quiets the runtime itself
    proc = subprocess.run([sys.executable, "-m", "ostrel.server", "--port", "0", *argv], capture_output=True,
                          text=True, timeout=30, env=env)
    assert proc.returncode == 2 and proc.stdout == "", proc.stderr
    assert proc.stderr.startswith("ostrel-server: error: ") and proc.stderr.count("\n") == 1, proc.stderr
    assert text.format(**names) in proc.stderr and TOKEN not in proc.stderr
    assert sorted(os.listdir(folder)) == before  # no database, lock or socket left


def test_insecure_serves_a_non_loopback_address_with_a_warning(tmp_path, caplog):
    server = OstrelServer(db=str(tmp_path / "db"), host="0.0.0.0", port=0, time_scale=0, insecure=True).start()
    server.stop(grace=0)
    assert any("without TLS (--insecure)" in r.getMessage() and r.levelname == "WARNING" for r in caplog.records)


def test_versions_name_the_package_protobuf_and_grpcio():
    proc = subprocess.run([sys.executable, "-m", "ostrel.server", "--version"], capture_output=True, text=True,
                          timeout=30)
    line = proc.stdout
    assert proc.returncode == 0 and line.startswith("ostrel %s, protobuf " % ostrel.__version__)
    assert "grpcio %s" % grpc.__version__ in line and line.count("\n") == 1


# The command line, row by row ------------------------------------------------

class NotGrpc:
    """A TCP listener that answers anything with an HTTP/1.1 error, as a web server would."""

    def __init__(self):
        import socket
        import threading

        self.socket = socket.create_server(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            with connection:
                connection.recv(1024)
                connection.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")


# name, server, arguments ({file} placeholders), environment, exit code, what stdout or stderr must hold
CLI_ROWS = [
    ("TLS ok", "tls", ["--cacert", "{ca}", "connect"], {}, 0, "SUCCESS"),
    ("untrusted CA", "tls", ["--cacert", "{rogue-ca}", "connect"], {}, 2, "is not trusted"),
    ("wrong name", "other-name", ["--cacert", "{ca}", "connect"], {}, 2, "does not carry the name"),
    ("--authority", "other-name", ["--cacert", "{ca}", "--authority", "cell-7.lab.example", "connect"], {}, 0,
     "SUCCESS"),
    ("mutual TLS", "mtls", ["--cacert", "{ca}", "--cert", "{client}", "--key", "{client_key}", "connect"], {}, 0,
     "SUCCESS"),
    ("mutual TLS, no certificate", "mtls", ["--cacert", "{ca}", "connect"], {}, 2,
     "wants a client certificate"),
    ("plaintext to TLS", "tls", ["--plaintext", "connect"], {}, 2, "drop --plaintext"),
    ("loopback default to TLS", "tls", ["connect"], {}, 2, "give its CA with --cacert"),
    ("TLS to plaintext", "plain", ["--cacert", "{ca}", "connect"], {}, 2, "add --plaintext"),
    ("token ok", "tokens", ["--cacert", "{ca}", "--token-file", "{token}", "--json", "connect"], {}, 0,
     '"code": "SUCCESS"'),
    ("token from $OSTREL_TOKEN", "tokens", ["--cacert", "{ca}", "state"], {"OSTREL_TOKEN": TOKEN}, 0, "status:"),
    ("token missing", "tokens", ["--cacert", "{ca}", "connect"], {}, 2, "needs a bearer token"),
    ("token wrong", "tokens", ["--cacert", "{ca}", "connect"], {"OSTREL_TOKEN": "guess"}, 2, "not accepted"),
    ("export with a token", "tokens", ["records", "--export", "{tmp}", "--cacert", "{ca}", "--token-file",
                                       "{token}"], {}, 0, "nothing exported"),
    ("profile", "tokens", ["--profile", "lab", "connect"], {}, 0, "SUCCESS"),
    ("profile by target", "tokens", ["connect"], {}, 0, "SUCCESS"),
    ("headers", "echo", ["-H", "X-Site: lab 7", "--header", "x-run: 42", "connect"], {}, 0,
     "SUCCESS: x-run=42;x-site=lab 7"),
    ("bad header", "echo", ["-H", "grpc-x: 1", "connect"], {}, 2, "reserves names starting with 'grpc-'"),
    ("header without its colon", "echo", ["-H", "x-a: 1", "-H", "authorization Bearer " + TOKEN, "connect"], {}, 2,
     "-H number 2 is not a header: give it as 'name: value'"),
    ("binary header", "echo", ["-H", "x-trace-bin: AAEC", "connect"], {}, 0, "SUCCESS: x-trace-bin=b'\\x00\\x01\\x02'"),
    ("binary header not base64", "echo", ["-H", "x-trace-bin: ???", "connect"], {}, 2,
     "the value of header 'x-trace-bin' must be base64"),
    ("empty --authority", "tls", ["--cacert", "{ca}", "--authority", "", "connect"], {}, 2,
     "--authority is empty: give the name that the server's certificate carries"),
    ("a server's token file", "tokens", ["--cacert", "{ca}", "--token-file", "{server_tokens}", "connect"], {}, 0,
     "SUCCESS"),
    ("a server's list of tokens", "tokens", ["--cacert", "{ca}", "--token-file", "{two_tokens}", "connect"], {}, 2,
     "holds 2 tokens (lines 2, 3), as a server's list of tokens does; a client sends one"),
    ("token in clear off this machine", None, ["--target", "192.0.2.7:50051", "--plaintext", "--token-file",
                                               "{token}", "connect"], {}, 2,
     "--token-file would travel in clear over plaintext to 192.0.2.7:50051, which is not on this machine: use TLS, "
     "or give --plaintext-token"),
    ("token in clear to a list with another host", None,
     ["--target", "ipv4:127.0.0.1:1,192.0.2.7:1", "--plaintext", "connect"], {"OSTREL_TOKEN": TOKEN}, 2,
     "$OSTREL_TOKEN would travel in clear"),
    ("TLS option with --plaintext", "tls", ["--plaintext", "--cacert", "{ca}", "connect"], {}, 2,
     "--cacert cannot be used with --plaintext: it sets up TLS"),
    ("port out of range", None, ["--target", "127.0.0.1:99999", "connect"], {}, 2, "must be 1 to 65535"),
    ("name does not resolve", None, ["--target", "host.invalid:50051", "--plaintext", "connect"], {}, 2,
     "the host name 'host.invalid' does not resolve"),
    ("connection refused", "closed", ["connect"], {}, 2, "connection refused; is ostrel-server running?"),
    ("not a gRPC server", "http", ["connect"], {}, 2, "the program listening there does not speak gRPC"),
]


@pytest.fixture(scope="module")
def cli_servers(servers, tmp_path_factory):
    server = grpc.server(futures.ThreadPoolExecutor(2))
    service_pb2_grpc.add_OstrelServicer_to_server(Echo(), server)
    echo_port = server.add_insecure_port("127.0.0.1:0")
    server.start()
    import socket

    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        closed = probe.getsockname()[1]
    ports = {kind: s.port for kind, s in servers.items()}
    ports.update(echo=echo_port, closed=closed, http=NotGrpc().port)
    yield ports
    server.stop(None)


@pytest.mark.parametrize("name, kind, argv, env, code, text", CLI_ROWS, ids=[row[0] for row in CLI_ROWS])
def test_command_line_rows(cli_servers, certs, tmp_path, name, kind, argv, env, code, text):
    token = tmp_path / "token"
    token.write_text(TOKEN + "\n")
    (tmp_path / "server_tokens").write_text("# the lab's token\n\n%s\n" % TOKEN)
    (tmp_path / "two_tokens").write_text("# two\nfirst\n%s\n" % TOKEN)
    files = {"token": str(token), "tmp": str(tmp_path / "export"), "server_tokens": str(tmp_path / "server_tokens"),
             "two_tokens": str(tmp_path / "two_tokens")}
    for cert_name, (cert, key) in certs.items():
        files.update({cert_name: cert, cert_name + "_key": key})
    target = "127.0.0.1:%d" % cli_servers[kind] if kind else None
    config = tmp_path / "config.toml"
    if name.startswith("profile"):  # a profile applies to its target even without --profile
        config.write_text('[profile.lab]\ntarget = "%s"\ncacert = "%s"\ntoken-file = "token"\n'
                          % (target, certs["ca"][0]))
    argv = [part.format(**files) for part in argv]
    if target and "--target" not in argv and name != "profile":
        argv = ["--target", target] + argv
    # The runtime's log is asked for, to show that the command line keeps it off stderr.
    environment = dict(os.environ, GRPC_VERBOSITY="DEBUG", OSTREL_CONFIG=str(config), **env)
    environment.pop("OSTREL_TARGET", None)
    if "OSTREL_TOKEN" not in env:
        environment.pop("OSTREL_TOKEN", None)
    proc = subprocess.run([sys.executable, "-m", "ostrel.cli", "--timeout", "5", *argv], capture_output=True,
                          text=True, timeout=30, env=environment)
    shown = proc.stdout + proc.stderr
    print("%-28s exit %d  %s" % (name, proc.returncode, shown.strip()))
    assert proc.returncode == code, shown
    assert text in shown and proc.stderr.count("\n") <= 1, shown  # one line at most, no runtime log
    assert code == 0 or proc.stdout == ""
    assert TOKEN not in shown


def test_command_line_version():
    proc = subprocess.run([sys.executable, "-m", "ostrel.cli", "--version"], capture_output=True, text=True,
                          timeout=30)
    assert proc.returncode == 0 and proc.stdout.startswith("ostrel %s, protobuf" % ostrel.__version__)


PROFILE = "'%s' of profile 'lab' in {config}"


@pytest.mark.parametrize("text, argv, fragment", [
    ('[profile.lab]\nport = 1\n', [], "{config}: profile 'lab': unknown setting 'port'"),
    ('[profile.lab]\nplaintext = "yes"\n', [], "'plaintext' must be true or false"),
    ('[profile.lab]\nheaders = "x: 1"\n', [], "'headers' must be a list"),
    ('[profile.other]\n', [], "no profile 'lab' (profiles: other)"),
    ('profile = 3\n', [], "'profile' must be a table of profiles"),
    ('[profile.lab\n', [], "not valid TOML"),
    ("[profile.lab]\nx = " + "[" * 5000 + "]" * 5000 + "\n", [], "{config}: nested too deeply to read"),
    # Conflicts name the profile's keys and its file, or the flag that was given.
    ('[profile.lab]\nplaintext = true\ncacert = "ca.pem"\n', [],
     (PROFILE % "cacert") + " cannot be used with " + (PROFILE % "plaintext")),
    ('[profile.lab]\ntoken = "t"\ntoken-file = "t"\n', [],
     (PROFILE % "token") + " and " + (PROFILE % "token-file") + " cannot be used together"),
    ('[profile.lab]\ncert = "c.pem"\n', [], (PROFILE % "cert") + " needs --key"),
    ('[profile.lab]\ncacert = "ca.pem"\n', ["--plaintext", "--authority", "x"],  # the profile's CA set aside
     "--authority cannot be used with --plaintext"),
    ('[profile.lab]\ntoken = " "\n', [], (PROFILE % "token") + " is empty"),
    ('[profile.lab]\nheaders = ["x-a: 1", "authorization %s"]\n' % TOKEN, [],
     "entry 2 of " + (PROFILE % "headers") + " is not a header"),
])
def test_configuration_faults_name_the_file_and_the_setting(tmp_path, monkeypatch, text, argv, fragment):
    from ostrel.cli.commands import build_parser
    from ostrel.connection import sources

    config = tmp_path / "config.toml"
    config.write_text(text)
    monkeypatch.setenv("OSTREL_CONFIG", str(config))
    monkeypatch.delenv("OSTREL_TOKEN", raising=False)
    args = build_parser().parse_args(["--profile", "lab", "--target", "cell:1", *argv, "connect"])
    with pytest.raises(ValueError) as refused:
        sources.command_line_transport(args)
    assert fragment.format(config=config) in str(refused.value) and TOKEN not in str(refused.value)


def test_profiles_apply_by_name_target_or_default_with_paths_from_their_folder(tmp_path, monkeypatch):
    config = tmp_path / "config.toml"
    config.write_text('default = "home"\n[profile.home]\ntarget = "localhost:1"\n'
                      '[profile.lab]\ntarget = "cell:1"\ncacert = "ca.pem"\n')
    monkeypatch.setenv("OSTREL_CONFIG", str(config))
    assert profiles.load_profile(None, None).values["target"] == "localhost:1"
    assert profiles.load_profile(None, "cell:1").values["cacert"] == str(tmp_path / "ca.pem")
    assert profiles.load_profile(None, "elsewhere:1") is None  # a given target never takes the default
    monkeypatch.setenv("OSTREL_CONFIG", str(tmp_path / "none.toml"))
    assert profiles.load_profile(None, None) is None
    with pytest.raises(profiles.ConfigError, match="no configuration file for --profile 'lab'"):
        profiles.load_profile("lab", None)
