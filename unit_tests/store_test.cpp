#include "desk/results/store.h"

#include <gmock/gmock.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "desk/base/failure.h"
#include "desk/base/files.h"
#include "desk/results/schema.h"
#include "unit_tests/results.h"

namespace qv {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// A store of its own: a file, or a schema of the server that the test was started with.
class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = folder_.path() + "/a store.db";
    const char* const server = std::getenv("QV_SERVER");  // its address, or none
    if (server == nullptr) return;
    name_ = std::string(server) + "/postgres?application_name=test";
    const std::string schema = std::string("t") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    soci::session(*soci::factory_postgresql(), name_) << "CREATE SCHEMA " << schema;
    name_ += "&options=-csearch_path%3D" + schema;
  }
  ScratchFolder folder_;
  std::string name_;
};

TEST_F(Store, KeepsWhatWasPutBitForBitAndOnce) {
  const double tenth = 0.1 + 1e-17 + 1.0 / 3;
  StoredRun run = RunOf("SN1", tenth);
  run.filing = {"ann", "L7", "plan", "main", {{"part", "3"}}};
  run.pictures = {{"annotated.png", "image/png", std::string("\x89PNG\0\xff", 6)}};
  qv::Store store(name_, qv::Store::Use::kWrite);
  EXPECT_EQ(1U, store.Put({run, run}));
  EXPECT_EQ(0U, store.Put(run));
  ASSERT_EQ(1, store.Count());
  store.EachRun({ParseCondition("part=3"), ParseCondition("time>=2026-01-01"), ParseCondition("flash_mean<0.5")}, true,
                [&](const RunRow& row, StoredRun&& back) {
                  EXPECT_EQ(run.record, back.record);
                  EXPECT_EQ(RunKey(run.record, run.filing), back.key);
                  EXPECT_EQ(run.pictures[0].content, back.pictures.at(0).content);
                  EXPECT_EQ("3", back.filing.columns.at("part"));
                  EXPECT_EQ("L7/ann/00ff/flash/l/2", row.lot + "/" + row.operator_name + "/" + row.input_hash + "/" +
                                                         row.measurement + "/" + row.limits_name + "/" +
                                                         row.limits_revision);
                  run.key = "seen";
                });
  EXPECT_EQ("seen", run.key);
  store.EachFigure({}, [&](const FigureRow& figure) {
    EXPECT_EQ(tenth, figure.value);
    EXPECT_EQ(0.25, figure.uncertainty);
    EXPECT_EQ((Bounds{0.1, {}, {}, {}}), figure.bounds);
  });
}

TEST_F(Store, LetsAFaultGiveWayToAMeasurementButNothingElse) {
  StoredRun fault = RunOf("SN1", 1, nullptr, "ERROR", -99);
  fault.filing.columns = {{"part", "3"}};
  fault.pictures = {{"a.png", "image/png", "x"}};
  const StoredRun measured = RunOf("SN1", 2);
  const StoredRun missed = RunOf("SN1", 3, nullptr, "ERROR", -91);
  qv::Store store(name_, qv::Store::Use::kWrite);
  for (const auto& [run, added] : {std::pair(fault, 1U), {fault, 0U}, {measured, 1U}, {fault, 0U}, {missed, 0U}}) {
    EXPECT_EQ(added, store.Put(run));
  }
  store.EachRun({}, true, [&](const RunRow&, StoredRun&& run) {
    EXPECT_EQ(measured.record, run.record);
    EXPECT_TRUE(run.pictures.empty() && run.filing.columns.empty());
  });
  EXPECT_EQ(1, store.Count());
}

TEST_F(Store, TellsApartWhatIsNotFiniteAndWhatIsMissing) {
  qv::Store store(name_, qv::Store::Use::kWrite);
  StoredRun unset = RunOf("d", 0);
  unset.record["phases"][0]["measurements"]["flash_mean"].erase("measured_value");
  store.Put({RunOf("a", nullptr, "nan"), RunOf("b", nullptr, "inf"), RunOf("c", nullptr, "-inf"), unset});
  std::vector<std::string> seen;
  store.EachFigure({}, [&](const FigureRow& figure) {
    seen.emplace_back(!figure.measured ? "none" : std::isnan(figure.value) ? "nan" : figure.value > 0 ? "inf" : "-inf");
  });
  EXPECT_THAT(seen, ::testing::UnorderedElementsAre("nan", "inf", "-inf", "none"));
}

TEST_F(Store, TakesWordsForDataWhateverTheySay) {
  const std::string evil = "'; DROP TABLE run; --\" :x \\ <b>\xff\xc3\xa4";
  StoredRun run = RunOf(evil, 1);
  run.filing.lot = evil;
  run.filing.columns[evil] = evil;
  qv::Store store(name_, qv::Store::Use::kWrite);
  store.Put({run, RunOf("other", 1)});
  const std::string kept = "'; DROP TABLE run; --\" :x \\ <b>\xef\xbf\xbd\xc3\xa4";  // what is no UTF-8 is replaced
  EXPECT_EQ(1, store.Count({{"lot", "=", kept}, {kept, "=", kept}, {"unit", "=", kept}}));
  EXPECT_EQ(0, store.Count({{"lot", "=", "x' OR '1'='1"}}));
  EXPECT_EQ(2, store.Count({{"limits_name", "=", "l"}, {"limits_revision", "=", "2"}}));
  EXPECT_THROW(store.Count({{"lot = '' OR 1", "=", "1"}}), Failure);
  EXPECT_THROW(store.Count({{"lot", "= '' OR 1 =", "1"}}), Failure);
  EXPECT_EQ(2, store.Count());
}

TEST_F(Store, IsWholeAndGoesOnWhenItsWriterIsKilled) {
  std::vector<std::vector<StoredRun>> batches;
  for (int batch = 0; batch < 40; ++batch) {
    for (int i = 0; i < 25; ++i) {
      batches.resize(static_cast<std::size_t>(batch) + 1);
      batches.back().push_back(RunOf(std::to_string(batch * 25 + i), i));
    }
  }
  { const qv::Store made(name_, qv::Store::Use::kWrite); }
  for (const int after_ms : {2, 10, 30}) {
    const pid_t writer = fork();
    if (writer == 0) {
      qv::Store store(name_, qv::Store::Use::kWrite);
      for (const auto& batch : batches) store.Put(batch);
      _exit(0);
    }
    usleep(static_cast<useconds_t>(after_ms) * 1000);
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    qv::Store store(name_, qv::Store::Use::kRead);
    std::int64_t figures = 0;
    store.EachFigure({}, [&](const FigureRow&) { ++figures; });
    EXPECT_EQ(0, store.Count() % 25);  // whole transactions only
    EXPECT_EQ(figures, store.Count());
  }
  qv::Store store(name_, qv::Store::Use::kWrite);
  for (const auto& batch : batches) store.Put(batch);
  EXPECT_EQ(1000, store.Count());
}

TEST_F(Store, BringsAnOlderSchemaForwardAndRefusesANewerOne) {
  const bool server = std::getenv("QV_SERVER") != nullptr;
  const auto by_hand = [&] {
    return server ? std::make_unique<soci::session>(*soci::factory_postgresql(), name_)
                  : std::make_unique<soci::session>(*soci::factory_sqlite3(), "dbname=\"" + name_ + "\"");
  };
  {
    const auto session = by_hand();
    soci::session& old = *session;
    old << "CREATE TABLE store_info (name text PRIMARY KEY, value text NOT NULL)";
    old << "INSERT INTO store_info VALUES ('schema_version', '1')";
    for (std::string statement : SchemaSteps()[0]) {
      if (const auto at = statement.find("{id}"); at != std::string::npos)
        statement.replace(at, 4, server ? "bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY" : "integer PRIMARY KEY");
      old << statement;
    }
  }
  EXPECT_THROW(qv::Store(name_, qv::Store::Use::kRead), Failure);
  qv::Store(name_, qv::Store::Use::kWrite).Put(RunOf("SN1", 1));
  EXPECT_EQ(1, qv::Store(name_, qv::Store::Use::kRead).Count());
  const auto later = by_hand();
  int rows = 0;
  *later << "SELECT count(*) FROM figures WHERE unit = 'SN1' AND value = 1", soci::into(rows);
  EXPECT_EQ(1, rows);
  *later << "UPDATE store_info SET value = '99'";
  EXPECT_THAT([&] { qv::Store(name_, qv::Store::Use::kWrite); }, ThrowsMessage<Failure>(HasSubstr("newer qvtester")));
}

TEST(StoreNames, RefusesWhatIsNoStoreInASentence) {
  ScratchFolder folder;
  WriteWholeFile(folder.path() + "/text.db", std::string(5000, 'x'));
  for (const char* const file : {"/text.db", "", "/none/there.db"}) {
    EXPECT_THROW(qv::Store(folder.path() + file, qv::Store::Use::kWrite), Failure) << file;
  }
  EXPECT_THAT([] { qv::Store("postgresql://u:secret@localhost:1/x", qv::Store::Use::kRead); },
              ThrowsMessage<Failure>(::testing::Not(HasSubstr("secret"))));
}

// What a server that is starting answers to whoever comes: an error of SQLSTATE 57P03.
TEST(StoreNames, AServerThatIsStartingIsNoWrongUse) {
  ScratchFolder folder;
  sockaddr_un place = {AF_UNIX, {}};
  (folder.path() + "/.s.PGSQL.5432").copy(place.sun_path, sizeof(place.sun_path) - 1);
  const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(0, bind(server, reinterpret_cast<const sockaddr*>(&place), sizeof(place)) + listen(server, 8));
  std::thread answering([server] {
    const std::string answer("E\0\0\0\x1DSFATAL\0C57P03\0Mstarting\0\0", 30);
    for (int client = 0; (client = accept(server, nullptr, nullptr)) >= 0; close(client)) {
      char asked[4096];
      if (read(client, asked, sizeof(asked)) > 0) send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
  });
  const std::string name = "postgresql://qv@" + std::regex_replace(folder.path(), std::regex("/"), "%2F") + "/x";
  for (const auto& [use, kind] :
       {std::pair{qv::Store::Use::kWrite, kInternalFault}, {qv::Store::Use::kRead, kWrongUsage}}) {
    try {
      const qv::Store store(name, use, {std::chrono::milliseconds(0)});
      ADD_FAILURE() << "no server takes this";
    } catch (const Failure& e) {
      EXPECT_EQ(kind, e.kind);
      EXPECT_THAT(e.what(), HasSubstr("takes no connections yet"));
    }
  }
  shutdown(server, SHUT_RDWR);
  answering.join();
  close(server);
}

TEST(RunKeys, TellApartWhatMakesAnotherRunAndNothingElse) {
  const StoredRun run = RunOf("SN1", 1);
  const std::string key = RunKey(run.record, {});
  const auto changed = [&](const char* pointer, const Json& value) {
    Json record = run.record;
    record[Json::json_pointer(pointer)] = value;
    return RunKey(record, {});
  };
  EXPECT_EQ(key, changed("/request/inputs", {"elsewhere/a.jpg"}));
  EXPECT_EQ(key, changed("/inputs/0/path", "elsewhere/a.jpg"));
  EXPECT_EQ(key, changed("/outcome", "ERROR"));
  for (const auto& [pointer, value] :
       std::vector<std::pair<const char*, Json>>{{"/dut_id", "SN2"},
                                                 {"/inputs/0/sha256", "00fe"},
                                                 {"/request/parameters", {{"threshold", 1}}},
                                                 {"/metadata/limits/revision", "3"},
                                                 {"/metadata/library_version", "2"}}) {
    EXPECT_NE(key, changed(pointer, value)) << pointer;
  }
  EXPECT_NE(key, RunKey(run.record, {"", "", "plan", "main", {}}));
  EXPECT_EQ(key, RunKey(run.record, {"ann", "L7", "", "", {{"part", "3"}}}));
}

TEST(Conditions, AreANameAComparisonAndAValue) {
  const Condition condition = ParseCondition("lot>=a=b");
  EXPECT_EQ("lot|>=|a=b", condition.name + "|" + condition.comparison + "|" + condition.value);
  for (const char* const word : {"lot", "=3", "lot!3", "lot==3", ""})
    EXPECT_THROW(ParseCondition(word), Failure) << word;
  EXPECT_EQ("2026-11-21T08:30:00Z", TimeText(ParseTime("2026-11-21T08:30")));
  EXPECT_EQ(1795219200000, ParseTime("2026-11-21"));
  for (const char* const word : {"2026-13-01", "today", "2026-11-21T8", "1795219200000"})
    EXPECT_THROW(ParseTime(word), Failure) << word;
}

}  // namespace
}  // namespace qv
