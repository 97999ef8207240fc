#include "desk/results/database.h"

#include <libpq-fe.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "desk/base/text.h"
#include "desk/results/inserts.h"
#include "desk/results/schema.h"

namespace qv {

namespace {

bool IsServer(const std::string& name) {
  return name.rfind("postgresql://", 0) == 0 || name.rfind("postgres://", 0) == 0;
}

// postgresql://user:secret@host/lot -> postgresql://user@host/lot
std::string WithoutPassword(const std::string& name) {
  const std::size_t start = name.find("//") + 2;
  const std::size_t at = name.substr(0, name.find('/', start)).rfind('@');
  const std::size_t colon = name.find(':', start);
  return at == std::string::npos || colon > at ? name : name.substr(0, colon) + name.substr(at);
}

// What the database said, without its hints, the call that it was told by and the statement it said it of.
std::string OneLine(std::string text) {
  for (const char* const end : {" while executing", " while preparing"}) {
    text.erase(std::min(text.find(end), text.size()));
  }
  const std::size_t said = text.find(": ");
  if (text.find("_backend::") < said && said != std::string::npos) text.erase(0, said + 2);
  text.erase(std::min(text.find('\n', text.find_first_not_of('\n')), text.size()));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// SOCI takes an address apart at its first "=" and puts it together again, so there has to be one; and blanks would end
// it.
std::string Address(const std::string& name) {
  if (name.find_first_of(" '\"\t\n") != std::string::npos) {
    throw Failure(kWrongUsage, WithoutPassword(name) + ": an address holds no blanks or quotes; write %20 for a blank");
  }
  // A cable that is pulled is noticed, too.
  std::string address = name;
  for (const auto& [option, value] :
       {std::pair("application_name", "qvtester"), {"connect_timeout", "10"}, {"tcp_user_timeout", "30000"}}) {
    if (name.find(std::string(option) + "=") != std::string::npos) continue;
    address += (address.find('?') == std::string::npos ? "?" : "&") + std::string(option) + "=" + value;
  }
  return address;
}

// Why a session could not be had. What a server refuses once it is there, it refuses for good.
struct NoSession {
  bool away;  // nobody answers, or the server is just starting
  std::string why;
};

// `lost`: what failed would succeed on a server that has come meanwhile.
NoSession AskServer(const std::string& name, const soci::soci_error& e, bool lost) {
  const std::string address = Address(name);
  const PGPing answer = PQping(address.c_str());
  if (answer == PQPING_NO_RESPONSE) return {true, "no server answers there"};
  if (answer == PQPING_REJECT) return {true, "the server takes no connections yet"};
  const std::unique_ptr<PGconn, void (*)(PGconn*)> connection(PQconnectdb(address.c_str()), PQfinish);
  if (lost && PQstatus(connection.get()) == CONNECTION_OK) return {true, "the server has only just come"};
  const std::string said = connection ? PQerrorMessage(connection.get()) : "";
  return {false, OneLine(said.empty() ? e.what() : said)};
}

void ReplaceAll(std::string& text, const std::string& word, const std::string& by) {
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word))
    text.replace(at, word.size(), by);
}

}  // namespace

// One spell of waiting.
class Store::Database::Wait {
 public:
  explicit Wait(const Database& database) : database_(database) {}

  /// Sleeps a little; false when the patience is at its end.
  bool Again(const std::string& why) {
    const Patience& patience = database_.patience_;
    if (std::chrono::steady_clock::now() - start_ > patience.longest) return false;
    if (!told_ && patience.told) {
      patience.told(database_.shown_ + ": " + why +
                    Format("; trying again for %.3g s", std::chrono::duration<double>(patience.longest).count()));
    }
    told_ = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return true;
  }

 private:
  const Database& database_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  bool told_ = false;
};

Store::Database::Database(const std::string& name, Use use, Patience patience)
    : name_(name),
      shown_(IsServer(name) ? WithoutPassword(name) : name),
      patience_(std::move(patience)),
      server_(IsServer(name)) {
  std::error_code none;
  const bool there = server_ || std::filesystem::exists(name_, none);
  if (name_.empty()) throw Failure(kWrongUsage, "a store needs a name: a file, or postgresql://...");
  if (!there && use == Use::kRead) throw Failure(kWrongUsage, shown_ + ": no such store");
  if (!server_ && there && !std::filesystem::is_regular_file(name_, none)) {
    throw Failure(kWrongUsage, shown_ + ": not a file that can hold a store");
  }
  Open(use);
}

void Store::Database::Open(Use use) {
  for (Wait wait(*this);;) {
    try {
      Connect();
      Migrate(use);
      return;
    } catch (const soci::soci_error& e) {
      const bool lost = session_ == nullptr || WorthAnotherTry(e);
      const NoSession no = server_ ? AskServer(name_, e, lost) : NoSession{false, OneLine(e.what())};
      const bool worth_waiting = no.away && use == Use::kWrite;
      if (worth_waiting && wait.Again(no.why)) continue;
      throw Failure(worth_waiting ? kInternalFault : kWrongUsage, shown_ + ": can't be opened as a store: " + no.why);
    }
  }
}

Store::Database::~Database() = default;

void Store::Database::Connect() {
  inserts_.reset();
  session_.reset();
  if (server_) {
    session_ = std::make_unique<soci::session>(*soci::factory_postgresql(), Address(name_));
    *session_ << "SET client_min_messages = warning";
    return;
  }
  std::string path = std::filesystem::absolute(name_).string();
  if (path.find('"') != std::string::npos) throw Failure(kWrongUsage, shown_ + ": a store's name holds no quotes");
  session_ = std::make_unique<soci::session>(*soci::factory_sqlite3(), "dbname=\"" + path + "\"");
  *session_ << "PRAGMA busy_timeout = 30000";
  *session_ << "PRAGMA foreign_keys = ON";
  *session_ << "PRAGMA synchronous = FULL";  // what was committed survives a loss of power
}

int Store::Database::FoundVersion() {
  int tables = 0;
  *session_ << (server_ ? "SELECT count(*) FROM information_schema.tables WHERE table_name = 'store_info'"
                          " AND table_schema = current_schema()"
                        : "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'store_info'"),
      soci::into(tables);
  if (tables == 0) return 0;
  std::string version;
  *session_ << "SELECT value FROM store_info WHERE name = 'schema_version'", soci::into(version);
  return static_cast<int>(std::strtol(version.c_str(), nullptr, 10));
}

void Store::Database::Migrate(Use use) {
  int found = FoundVersion();
  const auto refuse = [&](const std::string& why) { throw Failure(kWrongUsage, shown_ + why); };
  const std::string newest = std::to_string(SchemaVersion());
  if (found > SchemaVersion()) {
    refuse(": a store of schema " + std::to_string(found) + ", made by a newer qvtester; this one knows up to " +
           newest);
  }
  if (found == SchemaVersion()) return;
  if (use == Use::kRead) {
    refuse(found == 0 ? ": holds no store"
                      : ": a store of an older schema, " + std::to_string(found) + "; `qvtester import` brings it to " +
                            newest);
  }
  if (!server_) {
    std::string mode;
    *session_ << "PRAGMA journal_mode = WAL", soci::into(mode);  // readers and one writer at a time
  }
  Begin();
  try {
    if (server_) *session_ << "SELECT pg_advisory_xact_lock(20261121)";  // stations that start together take turns
    found = FoundVersion();                                              // another process may have been first
    if (found == 0) *session_ << "CREATE TABLE store_info (name text PRIMARY KEY, value text NOT NULL)";
    for (int step = found; step < SchemaVersion(); ++step) {
      for (std::string statement : SchemaSteps()[static_cast<std::size_t>(step)]) {
        ReplaceAll(statement, "{id}",
                   server_ ? "bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY" : "integer PRIMARY KEY");
        *session_ << statement;
      }
    }
    *session_ << "INSERT INTO store_info (name, value) VALUES ('schema_version', :v)"
                 " ON CONFLICT (name) DO UPDATE SET value = excluded.value",
        soci::use(newest);
    Commit();
  } catch (...) {
    Rollback();
    throw;
  }
}

void Store::Database::Begin() { *session_ << (server_ ? "BEGIN" : "BEGIN IMMEDIATE"); }

void Store::Database::Commit() { *session_ << "COMMIT"; }

void Store::Database::Rollback() noexcept {
  try {
    if (session_ != nullptr) *session_ << "ROLLBACK";
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the server is gone, and the transaction with it
  }
}

bool Store::Database::WorthAnotherTry(const soci::soci_error& e) noexcept {
  const std::string said = e.what();
  if (!server_) return said.find("locked") != std::string::npos || said.find("busy") != std::string::npos;
  if (said.find("deadlock") != std::string::npos) return true;
  try {
    int one = 0;
    *session_ << "SELECT 1", soci::into(one);
    return false;  // the session lives: it is the statement that was refused
  } catch (const std::exception&) {
    return true;
  }
}

void Store::Database::Lost(const std::exception& e) const {
  throw Failure(kInternalFault, shown_ + ": " + OneLine(e.what()) + "; what was stored before is whole");
}

Store::Database::Inserts& Store::Database::inserts() {
  if (inserts_ == nullptr) inserts_ = std::make_unique<Inserts>(*session_);
  return *inserts_;
}

void Store::Database::Persist(const std::function<void()>& work) {
  for (Wait wait(*this);;) {
    try {
      if (session_ == nullptr) Connect();
      work();
      return;
    } catch (const soci::soci_error& e) {
      const bool again = session_ == nullptr || WorthAnotherTry(e);
      Rollback();
      if (!again || !wait.Again(OneLine(e.what()))) Lost(e);
    } catch (...) {
      Rollback();
      throw;
    }
    if (server_) {
      inserts_.reset();
      session_.reset();
    }
  }
}

}  // namespace qv
