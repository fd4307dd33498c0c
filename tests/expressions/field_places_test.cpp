// The field places of a record: found 32 characters at a time, kept
// either with the record (the text algorithm) or for the record's serial
// (the typed expressions), and read as the plain reading of a field reads.
#include "expressions/expr_results.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "expressions/typed_expression.h"
#include "tests/expressions/plan_check_support.h"

namespace {

/// Records whose fields and separators fall on every place of the 32
/// characters looked at together: runs of blanks that cross from one span
/// to the next or end the record, separators first and last,
/// quotes, TABs, and the longest record the places take.
std::vector<std::string> awkwardRecords() {
  std::vector<std::string> records = {
      "",
      " ",
      "a",
      "136 157 2 3 2 2 . . 5 3 3 2 4 4 . 3 3 4 4 5 5 4\r",
      "  30   24  8 ",
      "a,b,,c,",
      ",",
      " , a , b ,",
      "3\t4\t 5 \t6\t",
      "x \"y z\" 2",
      "1,\"a,b\",3",
      std::string(15, 'x') + " " + std::string(15, 'y') + "  z",
      std::string(16, ' ') + "1",
      std::string(15, ' ') + "1" + std::string(17, ' ') + "2" + std::string(16, ' '),
      std::string(31, 'a') + "," + std::string(32, 'b'),
      std::string(31, 'x') + "  y" + std::string(30, ' ') + "z",
      std::string(32, ' ') + "1" + std::string(31, ' '),
      std::string(expr::FieldPlaces::kLongest, ' '),
      std::string(expr::FieldPlaces::kLongest, ','),
  };
  // blanks and commas at each place of a record of 40 characters
  for (size_t at = 0; at < 40; ++at) {
    std::string record(40, 'q');
    record[at] = ' ';
    if (at + 1 < 40) record[at + 1] = at % 3 == 0 ? ' ' : ',';
    records.push_back(record);
  }
  // one character in two a separator, up to the longest record
  std::string alternate;
  for (size_t k = 0; k < expr::FieldPlaces::kLongest; ++k) alternate += k % 2 == 0 ? '7' : ' ';
  records.push_back(alternate);
  for (char& c : alternate) c = c == ' ' ? ',' : c;
  records.push_back(alternate);
  // and blanks, commas, TABs and letters at random, blanks the most
  uint32_t seed = 12345;
  for (size_t size = 0; size < 300; ++size) {
    std::string record;
    for (size_t k = 0; k < size % 90; ++k) {
      seed = seed * 1103515245u + 12345u;
      record += "   ,\tab"[(seed >> 16) % 7];
    }
    records.push_back(record);
  }
  return records;
}

TEST(FieldPlaces, EveryFieldReadsAsThePlainReadingReadsIt) {
  const char separators[] = {' ', ',', '\t', '"'};
  expr::FieldPlaces kept, ofSerial;
  uint64_t serial = 0;
  for (const std::string& record : awkwardRecords()) {
    for (char separator : separators) {
      ++serial;
      expr::findPlacesOfSerial(ofSerial, record, separator, serial);
      ASSERT_EQ(ofSerial.serial, serial);
      for (int field = -1; field <= 260; ++field) {
        std::string plain, remembered;
        expr::FieldFault fault;
        const bool plainRead = expr::recordField(record, field, separator, plain, fault);
        ASSERT_EQ(plainRead, expr::recordField(record, field, separator, remembered, fault, &kept));
        ASSERT_EQ(plain, remembered) << "[" << record << "] field " << field;
        const expr::FieldPlaces* places =
            expr::placesOfRecord(ofSerial, record, separator, serial);
        if (places == nullptr) {
          // only a record with a quote in it is left to the plain reading
          ASSERT_NE(separator, '"');
          ASSERT_NE(record.find('"'), std::string::npos) << "[" << record << "]";
          continue;
        }
        ASSERT_TRUE(plainRead);
        std::string placed;
        expr::placedRecordField(*places, field, placed);
        ASSERT_EQ(plain, placed) << "[" << record << "] separator " << separator << " field "
                                 << field;
        std::string_view content;
        if (expr::placedField(*places, field, content)) {
          ASSERT_EQ(plain, "\"" + std::string(content) + "\"");
        } else {
          ASSERT_EQ(plain, "\"\"");
        }
      }
    }
  }
}

TEST(FieldPlaces, ASerialKeepsItsPlacesAndAnotherFindsThemAgain) {
  expr::FieldPlaces places;
  const std::string first = "1 2 3", second = "4 5 6";
  const expr::FieldPlaces* found = expr::placesOfRecord(places, first, ' ', 7);
  ASSERT_NE(found, nullptr);
  // the same serial serves whatever view is given: the record is not compared
  found = expr::placesOfRecord(places, std::string_view(), ' ', 7);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->count, 3u);
  // another separator, another serial, and serial 0 find the places again
  found = expr::placesOfRecord(places, first, ',', 7);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->count, 1u);
  found = expr::placesOfRecord(places, second, ' ', 8);
  ASSERT_NE(found, nullptr);
  std::string_view content;
  ASSERT_TRUE(expr::placedField(*found, 3, content));
  EXPECT_EQ(content, "6");
  expr::findPlacesOfSerial(places, first, ' ', 0);
  EXPECT_NE(places.serial, 0u);
  found = expr::placesOfRecord(places, second, ' ', 0);
  ASSERT_NE(found, nullptr);
  ASSERT_TRUE(expr::placedField(*found, 1, content));
  EXPECT_EQ(content, "4");
  // a record with a quote, or longer than the places take, does not serve
  EXPECT_EQ(expr::placesOfRecord(places, "1 \"2\"", ' ', 9), nullptr);
  EXPECT_EQ(expr::placesOfRecord(places, "1 \"2\"", ' ', 9), nullptr);
  EXPECT_EQ(expr::placesOfRecord(places, std::string(300, '1'), ' ', 10), nullptr);
  EXPECT_NE(expr::placesOfRecord(places, "1 2", ' ', 11), nullptr);
}

// The field shapes and the walk, all reading one record's places in turn:
// $C and $T of one record, field numbers below 1 and beyond the last,
// fields longer than sixteen characters, records with quotes and records
// too long for the places; each value the text algorithm's.
const char* const kFieldTexts[] = {
    "$C(1)",       "$T(2)",     "$C(2 + Z)",  "$I($C(1))",   "$N($T(1))",     "$C(0)",
    "$C(-5 + Z)",  "$C(Z)",     "$T(Z + 1)",  "$C(40)",      "$C(1) + $C(2)", "$C(A) + $T(1)",
    "$I($C(3))",   "$C(32767)", "$C(Z + 17)", "$N($C(2 + Z))",
};

TEST(FieldPlaces, FieldShapesSharingOnePlacesAgreeWithTheTextAlgorithm) {
  std::vector<std::string> records = awkwardRecords();
  records.push_back("5\t" + std::string(20, 'w') + "\t 6 \t" + std::string(40, 'v'));
  records.push_back(std::string(300, '7') + " 5 6");
  records.push_back("9 8 7 6 5 4 3 2 1 0 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25");
  std::vector<expr::TypedExpression> typed(sizeof kFieldTexts / sizeof *kFieldTexts);
  for (size_t i = 0; i < typed.size(); ++i) ASSERT_TRUE(typed[i].compile(0, kFieldTexts[i]));
  expr::EvalCache cache;
  expr::FieldPlaces places;
  uint64_t serial = 0;
  for (const char* value : {"1", "3", "0", "\"x\"", "40"}) {
    const expr::Variables vars = plan_check::variables(value);
    for (int separator : {' ', ','}) {
      for (const std::string& record : records) {
        ++serial;  // a new record, or the same one read again
        for (int round = 0; round < 2; ++round) {
          for (size_t i = 0; i < typed.size(); ++i) {
            const plan_check::Outcome reference =
                plan_check::evaluate(cache, kFieldTexts[i], vars, record, separator, false);
            ASSERT_EQ("", plan_check::compareTyped(typed[i], kFieldTexts[i], reference, vars,
                                                   record, separator, places, serial))
                << "Z = " << value;
          }
        }
      }
    }
  }
}

}  // namespace
