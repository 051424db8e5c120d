// The release tests' certificate authorities, HTTPS sites and signing keys,
// on this side, for a test program under Wine, where no TLS server and no
// Ed25519 signer of the system's own is at hand: the test asks for each
// over plain HTTP on the loopback, at the port named by MARROWGATE_TEST_LAB.
// Certificates are made with the openssl command; sites answer as the
// Linux tests' own site does, a file cut short included.
//   node release_lab.mjs COMMAND...
// runs the command with the lab started and ends with its status.
import { execFileSync, spawn } from "node:child_process";
import { createPrivateKey, createPublicKey, sign } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createServer as createTlsServer } from "node:tls";

const work = mkdtempSync(join(tmpdir(), "release-lab-"));
let made = 0;
const authorities = new Map();
const sites = new Map();

function openssl(...args) {
  execFileSync("openssl", args, {
    cwd: work,
    stdio: ["ignore", "ignore", "pipe"],
  });
}

// A file name of the lab's own folder, new each time.
function fresh(name) {
  made += 1;
  return join(work, `${made}-${name}`);
}

function stamp(seconds) {
  const text = new Date(Date.now() + seconds * 1000).toISOString();
  return text.replace(/[-:T]/g, "").slice(0, 14) + "Z";
}

// The arguments of a request for a new RSA key, written unencrypted to the
// file. Not an EC key: Wine's check of an ECDSA signature fails now and
// then (about one in ten of the tests' runs, as "TRUST_E_CERT_SIGNATURE")
// on a signature that OpenSSL and Windows take.
function newKey(file) {
  return ["-newkey", "rsa:2048", "-nodes", "-keyout", file];
}

function newAuthority(name) {
  const key = fresh("authority.key");
  const certificate = fresh("authority.pem");
  openssl(
    "req",
    "-x509",
    ...newKey(key),
    "-out",
    certificate,
    "-subj",
    `/CN=${name}`,
    "-days",
    "1",
    "-addext",
    "basicConstraints=critical,CA:TRUE",
    "-addext",
    "keyUsage=critical,keyCertSign,cRLSign",
  );
  const database = fresh("index.txt");
  writeFileSync(database, "");
  const serial = fresh("serial");
  writeFileSync(serial, "01\n");
  const id = String(authorities.size + 1);
  authorities.set(id, { key, certificate, database, serial });
  return { id, certificate: readFileSync(certificate, "utf8") };
}

function issue(authority, host, notBefore, notAfter) {
  const key = fresh("site.key");
  const request = fresh("site.csr");
  const certificate = fresh("site.pem");
  const config = fresh("ca.cnf");
  writeFileSync(
    config,
    [
      "[ca]",
      "default_ca = lab",
      "[lab]",
      `database = ${authority.database}`,
      `new_certs_dir = ${work}`,
      `serial = ${authority.serial}`,
      "default_md = sha256",
      "policy = any",
      "unique_subject = no",
      "[any]",
      "commonName = supplied",
      "[site]",
      `subjectAltName = DNS:${host}`,
      "extendedKeyUsage = serverAuth",
      "",
    ].join("\n"),
  );
  openssl(
    "req",
    "-new",
    ...newKey(key),
    "-out",
    request,
    "-subj",
    `/CN=${host}`,
  );
  openssl(
    "ca",
    "-batch",
    "-config",
    config,
    "-cert",
    authority.certificate,
    "-keyfile",
    authority.key,
    "-in",
    request,
    "-out",
    certificate,
    "-startdate",
    stamp(notBefore),
    "-enddate",
    stamp(notAfter),
    "-extensions",
    "site",
    "-notext",
  );
  return {
    certificate: readFileSync(certificate, "utf8"),
    key: readFileSync(key, "utf8"),
  };
}

// A site answers one request a connection, as the Linux tests' site does.
function startSite(identity) {
  const site = { files: new Map(), asked: [] };
  site.server = createTlsServer(
    { cert: identity.certificate, key: identity.key },
    (socket) => {
      let head = "";
      socket.on("error", () => {});
      socket.on("data", (chunk) => {
        if (head.includes("\r\n\r\n")) return;
        head += chunk.toString("latin1");
        if (!head.includes("\r\n\r\n")) return;
        const target = head.split(" ")[1] ?? "";
        site.asked.push(target);
        const file = site.files.get(target);
        const body = file ? file.body : Buffer.alloc(0);
        const status = file ? "200 OK" : "404 Not Found";
        socket.write(
          `HTTP/1.1 ${status}\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n`,
        );
        if (file && file.sent < body.length) {
          socket.write(body.subarray(0, file.sent), () => socket.destroy()); // cut off, without the TLS close
        } else {
          socket.end(body);
        }
      });
    },
  );
  return new Promise((resolve) => {
    site.server.listen(0, "127.0.0.1", () => {
      const port = String(site.server.address().port);
      sites.set(port, site);
      resolve(port);
    });
  });
}

// Ed25519's private key in its PKCS #8 form: a fixed prefix, then the seed.
function signingKey(seedHex) {
  const der = Buffer.concat([
    Buffer.from("302e020100300506032b657004220420", "hex"),
    Buffer.from(seedHex, "hex"),
  ]);
  return createPrivateKey({ key: der, format: "der", type: "pkcs8" });
}

async function answer(request, body) {
  const url = new URL(request.url, "http://lab");
  const query = (name) => url.searchParams.get(name) ?? "";
  const parts = url.pathname.split("/").filter(Boolean);
  const json = (value) => Buffer.from(JSON.stringify(value));
  if (request.method === "POST" && url.pathname === "/authority")
    return json(newAuthority(query("name")));
  if (request.method === "POST" && url.pathname === "/issue") {
    const authority = authorities.get(query("authority"));
    return json(
      issue(
        authority,
        query("host"),
        Number(query("notBefore")),
        Number(query("notAfter")),
      ),
    );
  }
  if (request.method === "POST" && url.pathname === "/sign")
    return sign(null, body, signingKey(query("seed")));
  if (request.method === "GET" && url.pathname === "/public") {
    const der = createPublicKey(signingKey(query("seed"))).export({
      format: "der",
      type: "spki",
    });
    return der.subarray(der.length - 32);
  }
  if (request.method === "POST" && url.pathname === "/site")
    return Buffer.from(await startSite(JSON.parse(body)));
  if (parts[0] === "site" && sites.has(parts[1])) {
    const site = sites.get(parts[1]);
    const what = parts[2] ?? "";
    if (request.method === "PUT" && what === "file") {
      const sent = query("sent") === "" ? body.length : Number(query("sent"));
      site.files.set(query("path"), { body, sent });
      return Buffer.alloc(0);
    }
    if (request.method === "DELETE" && what === "file") {
      site.files.delete(query("path"));
      return Buffer.alloc(0);
    }
    if (request.method === "GET" && what === "asked") return json(site.asked);
    if (request.method === "DELETE" && what === "") {
      site.server.close();
      sites.delete(parts[1]);
      return Buffer.alloc(0);
    }
  }
  return null;
}

const control = createServer((request, response) => {
  const chunks = [];
  request.on("data", (chunk) => chunks.push(chunk));
  request.on("end", async () => {
    try {
      const reply = await answer(request, Buffer.concat(chunks));
      response.writeHead(reply === null ? 404 : 200, {
        "Content-Length": reply === null ? 0 : reply.length,
      });
      response.end(reply ?? undefined);
    } catch (error) {
      const text = Buffer.from(String(error.stderr ?? error));
      response.writeHead(500, { "Content-Length": text.length });
      response.end(text);
    }
  });
});

control.listen(0, "127.0.0.1", () => {
  const env = {
    ...process.env,
    MARROWGATE_TEST_LAB: String(control.address().port),
  };
  const [program, ...args] = process.argv.slice(2);
  const child = spawn(program, args, { stdio: "inherit", env });
  child.on("exit", (code, signal) => {
    rmSync(work, { recursive: true, force: true });
    process.exit(code ?? (signal ? 1 : 0));
  });
});
