// The stand-in seen by a second, independent TDS client: tedious (pure JavaScript).
// Starts sqlstandin on a free port with a fresh data folder, then checks logins at every
// protocol version tedious offers, typed results, errors, transactions, cancels during
// WAITFOR and while rows stream, request time-outs, blocking, and 20 connections at once.
//
//   node conformance.js <path of sqlstandin>
//
// Prints one line per check and "N passed, N failed"; exits 1 when a check failed.
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');

let tedious;
try {
  tedious = require('tedious');
} catch (err) {
  console.error('conformance: the tedious package is missing: run scripts/setup (npm ci in tests/conformance)');
  process.exit(1);
}
const { Connection, Request } = tedious;

const PASSWORD = 'Conf#1';
const VERSIONS = ['7_1', '7_2', '7_3_A', '7_3_B', '7_4'];

function startStandin(program) {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'qk-conformance-'));
  const child = spawn(program, ['--port', '0', '--data', data, '--sa-password', PASSWORD],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('sqlstandin did not start within 20 s')), 20000);
    child.once('exit', (code) => reject(new Error(`sqlstandin ended with ${code}`)));
    readline.createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer);
      const match = /listening on 127\.0\.0\.1:(\d+)/.exec(line);
      if (!match) reject(new Error(`unexpected first line: ${line}`));
      else resolve({ child, data, port: Number(match[1]) });
    });
  });
}

function connect(port, options = {}) {
  const connection = new Connection({
    server: '127.0.0.1',
    authentication: { type: 'default', options: { userName: 'sa', password: PASSWORD } },
    options: {
      port,
      encrypt: false,
      trustServerCertificate: true,
      tdsVersion: '7_4',
      rowCollectionOnRequestCompletion: true,
      requestTimeout: 0,
      connectTimeout: 10000,
      cancelTimeout: 5000,
      ...options,
    },
  });
  connection.infos = [];
  connection.on('infoMessage', (info) => connection.infos.push(info));
  connection.on('error', () => {});
  return new Promise((resolve, reject) => {
    connection.connect((err) => (err ? reject(err) : resolve(connection)));
  });
}

// Runs a batch; resolves { rows, rowCount } or rejects with tedious's RequestError.
function batch(connection, sql, onRequest) {
  return new Promise((resolve, reject) => {
    const request = new Request(sql, (err, rowCount, rows) => {
      if (err) reject(err);
      else resolve({ rowCount, rows });
    });
    if (onRequest) onRequest(request);
    connection.execSqlBatch(request);
  });
}

function call(connection, method, ...args) {
  return new Promise((resolve, reject) => {
    connection[method](...args, (err) => (err ? reject(err) : resolve()));
  });
}

function close(connection) {
  return new Promise((resolve) => {
    if (connection.closed) return resolve();
    connection.once('end', resolve);
    connection.close();
  });
}

async function values(connection, sql) {
  const { rows } = await batch(connection, sql);
  return rows.map((row) => row.map((column) => column.value));
}

async function expectError(promise, number, text) {
  try {
    await promise;
  } catch (err) {
    if (err.number !== number) throw new Error(`expected error ${number}, got ${err.number}: ${err.message}`);
    if (text !== undefined && err.message !== text) throw new Error(`expected "${text}", got "${err.message}"`);
    return err;
  }
  throw new Error(`expected error ${number}, but the request succeeded`);
}

function equal(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

function within(ms, what, promise) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took longer than ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

const checks = [];
function check(name, body) {
  checks.push({ name, body });
}

check('login at every TDS version tedious offers, with a batch and an error after it', async (port) => {
  for (const version of VERSIONS) {
    const connection = await connect(port, { tdsVersion: version });
    try {
      equal(await values(connection, 'select 1 as n, N\'中文\' as t'), [[1, '中文']], `${version} select`);
      await expectError(batch(connection, 'select * from nosuch'), 208, "Invalid object name 'nosuch'.");
      equal(await values(connection, 'select @@trancount'), [[0]], `${version} after the error`);
    } catch (err) {
      throw new Error(`TDS ${version}: ${err.message}`);
    } finally {
      await close(connection);
    }
  }
});

check('types: int, bigint, bit, text, datetime, money, decimal, float and NULL', async (port) => {
  const connection = await connect(port);
  try {
    const { rows } = await batch(connection,
      "select 7 as i, 5000000000 as b, cast(1 as bit) as t, N'名' as n," +
      " cast('2024-02-29 13:45:30.997' as datetime) as d, cast(12.3456 as money) as m," +
      " cast(-12.345 as decimal(10,2)) as e, cast(0.5 as float) as f, cast(NULL as datetime) as z");
    const row = rows[0];
    const types = row.map((column) => column.metadata.type.name);
    equal(types, ['IntN', 'IntN', 'BitN', 'NVarChar', 'DateTimeN', 'MoneyN', 'DecimalN', 'FloatN',
      'DateTimeN'], 'column types');
    const got = row.map((column) => (column.value instanceof Date ? column.value.toISOString() : column.value));
    equal(got, [7, '5000000000', true, '名', '2024-02-29T13:45:30.997Z', 12.3456, -12.35, 0.5, null], 'values');
    equal(row[6].metadata.precision, 10, 'decimal precision');
    equal(row[6].metadata.scale, 2, 'decimal scale');
    const created = await values(connection, "select crdate, cmptlevel from master..sysdatabases where name = 'master'");
    if (!(created[0][0] instanceof Date)) throw new Error(`sysdatabases.crdate is not a datetime: ${created[0][0]}`);
  } finally {
    await close(connection);
  }
});

check('errors: divide by zero, RAISERROR, and procedure calls refused by name', async (port) => {
  const connection = await connect(port);
  try {
    await expectError(batch(connection, 'select 1/0'), 8134, 'Divide by zero error encountered.');
    const raised = await expectError(batch(connection, "RAISERROR('Stock %s is %d short.', 16, 1, N'A-1', 5)"),
      50000, 'Stock A-1 is 5 short.');
    equal(raised.class, 16, 'RAISERROR severity');
    connection.infos.length = 0;
    await batch(connection, "RAISERROR('just a note', 10, 1)");
    equal(connection.infos.map((info) => [info.number, info.message]), [[50000, 'just a note']], 'informational RAISERROR');
    const rpc = new Promise((resolve, reject) => {
      connection.execSql(new Request('select 1', (err) => (err ? reject(err) : resolve())));
    });
    await expectError(rpc, 40517, "Keyword or statement option 'sp_executesql' is not supported in this version of SQL Server.");
    equal(await values(connection, 'select 2'), [[2]], 'usable afterwards');
  } finally {
    await close(connection);
  }
});

check('transactions: commit and rollback through the client API at 7.4 and 7.1', async (port) => {
  const setup = await connect(port);
  await batch(setup, 'CREATE DATABASE ConfTran');
  await batch(setup, 'CREATE TABLE ConfTran..T (id int NOT NULL PRIMARY KEY)');
  await close(setup);
  for (const version of ['7_4', '7_1']) {
    const connection = await connect(port, { tdsVersion: version });
    try {
      await batch(connection, 'DELETE FROM ConfTran..T');
      await call(connection, 'beginTransaction');
      await batch(connection, 'INSERT INTO ConfTran..T VALUES (1)');
      equal(await values(connection, 'select @@trancount'), [[1]], `${version} trancount in the transaction`);
      await call(connection, 'rollbackTransaction');
      equal(await values(connection, 'select count(*) from ConfTran..T'), [[0]], `${version} after rollback`);
      await call(connection, 'beginTransaction');
      await batch(connection, 'INSERT INTO ConfTran..T VALUES (2)');
      await call(connection, 'commitTransaction');
      equal(await values(connection, 'select id from ConfTran..T'), [[2]], `${version} after commit`);
      equal(await values(connection, 'select @@trancount'), [[0]], `${version} trancount after commit`);
    } finally {
      await close(connection);
    }
  }
});

check('cancel during WAITFOR and a request time-out keep the connection', async (port) => {
  const connection = await connect(port);
  try {
    const waiting = batch(connection, "WAITFOR DELAY '00:00:05'");
    setTimeout(() => connection.cancel(), 300);
    await within(3000, 'the cancel', expectErrorCode(waiting, 'ECANCEL'));
    equal(await values(connection, 'select 3'), [[3]], 'usable after the cancel');
    const timedOut = new Promise((resolve, reject) => {
      const r = new Request("WAITFOR DELAY '00:00:05'", (err) => (err ? reject(err) : resolve()));
      r.setTimeout(300);
      connection.execSqlBatch(r);
    });
    await within(3000, 'the time-out', expectErrorCode(timedOut, 'ETIMEOUT'));
    equal(await values(connection, 'select 4'), [[4]], 'usable after the time-out');
  } finally {
    await close(connection);
  }
});

async function expectErrorCode(promise, code) {
  try {
    await promise;
  } catch (err) {
    if (err.code !== code) throw new Error(`expected ${code}, got ${err.code}: ${err.message}`);
    return;
  }
  throw new Error(`expected ${code}, but the request succeeded`);
}

check('cancel while rows stream keeps the connection', async (port) => {
  const connection = await connect(port, { rowCollectionOnRequestCompletion: false });
  try {
    let seen = 0;
    const streaming = batch(connection,
      'select a.dbid, b.name, c.filename from master..sysdatabases a, master..sysdatabases b,' +
      ' master..sysdatabases c, master..sysdatabases d, master..sysdatabases e', (request) => {
        request.on('row', () => {
          seen += 1;
          if (seen === 50) connection.cancel();
        });
      });
    await within(5000, 'the cancel while streaming', expectErrorCode(streaming, 'ECANCEL'));
    if (seen < 50) throw new Error(`only ${seen} rows before the end`);
    const { rows } = await new Promise((resolve, reject) => {
      const collected = [];
      const request = new Request('select 5', (err) => (err ? reject(err) : resolve({ rows: collected })));
      request.on('row', (row) => collected.push(row.map((column) => column.value)));
      connection.execSqlBatch(request);
    });
    equal(rows, [[5]], 'usable after the cancel');
  } finally {
    await close(connection);
  }
});

check('a write transaction blocks only readers of what it changed; SET LOCK_TIMEOUT ends the wait', async (port) => {
  const writer = await connect(port);
  const reader = await connect(port);
  try {
    await batch(writer, 'CREATE DATABASE ConfLock');
    await batch(writer, 'CREATE TABLE ConfLock..T (id int NOT NULL PRIMARY KEY)');
    await batch(writer, 'CREATE DATABASE ConfOther');
    await batch(writer, 'CREATE TABLE ConfOther..T (id int NOT NULL PRIMARY KEY)');
    await batch(writer, 'BEGIN TRAN INSERT INTO ConfLock..T VALUES (1)');
    equal(await within(2000, 'select 1', values(reader, 'select 1')), [[1]], 'select 1');
    await within(2000, 'a catalogue read', values(reader, "select name from master..sysdatabases where name = 'ConfLock'"));
    equal(await within(2000, 'a read of another database', values(reader, 'select count(*) from ConfOther..T')),
      [[0]], 'another database');
    await expectError(batch(reader, 'SET LOCK_TIMEOUT 200 select count(*) from ConfLock..T'), 1222,
      'Lock request time out period exceeded.');
    await batch(reader, 'SET LOCK_TIMEOUT -1');
    const blocked = values(reader, 'select count(*) from ConfLock..T');
    await new Promise((resolve) => setTimeout(resolve, 300));
    await batch(writer, 'COMMIT');
    equal(await within(3000, 'the blocked read', blocked), [[1]], 'the read after the commit');
  } finally {
    await close(writer);
    await close(reader);
  }
});

check('20 concurrent connections with 10 queries each', async (port) => {
  const connections = await Promise.all(Array.from({ length: 20 }, () => connect(port)));
  try {
    await Promise.all(connections.map(async (connection, index) => {
      for (let i = 0; i < 10; i += 1) {
        const got = await values(connection, `select ${index * 100 + i}, @@spid`);
        if (got[0][0] !== index * 100 + i) throw new Error(`connection ${index} got ${got[0][0]}`);
      }
    }));
    const spids = new Set(await Promise.all(connections.map(async (c) => (await values(c, 'select @@spid'))[0][0])));
    equal(spids.size, 20, 'distinct session ids');
  } finally {
    await Promise.all(connections.map(close));
  }
});

async function main() {
  const program = process.argv[2];
  if (!program) {
    console.error('usage: node conformance.js <path of sqlstandin>');
    process.exit(2);
  }
  const server = await startStandin(program);
  let passed = 0;
  let failed = 0;
  try {
    for (const { name, body } of checks) {
      try {
        await within(60000, name, body(server.port));
        passed += 1;
        console.log(`ok - ${name}`);
      } catch (err) {
        failed += 1;
        console.log(`not ok - ${name}: ${err && err.message ? err.message : err}`);
      }
    }
  } finally {
    server.child.removeAllListeners('exit');
    server.child.kill('SIGTERM');
    await new Promise((resolve) => server.child.once('exit', resolve));
    fs.rmSync(server.data, { recursive: true, force: true });
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((err) => {
  console.error(`conformance: ${err && err.stack ? err.stack : err}`);
  process.exit(1);
});
