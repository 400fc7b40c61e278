// The README's settings reference against the objects themselves: every element it lists is a
// setting of the tool or of one of the analyses, with the default it gives, and every setting of
// those objects is listed.
#include <gtest/gtest.h>

#include <AnalyzeToolQar.h>
#include <InverseDynamicAnalysisQar.h>
#include <JointLoadAnalysis.h>
#include <OpenSim/Analyses/Kinematics.h>
#include <OpenSim/Common/Object.h>
#include <OpenSim/Common/Property.h>
#include <OpenSim/Common/PropertySet.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

using namespace OpenSim;

namespace {

/** Element name -> default column of the table under the README heading that names the type. */
std::map<std::string, std::string> referenceTable(const std::string& type) {
    std::ifstream in(std::string(TORVANE_SOURCE_DIR) + "/README.md");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto section = text.find("\n## Settings reference\n");
    EXPECT_NE(section, std::string::npos);
    const auto heading = text.find(": `" + type + "`\n", section);
    EXPECT_NE(heading, std::string::npos) << type;
    const auto end = text.find("\n#", heading + 1);
    std::map<std::string, std::string> rows;
    std::istringstream lines(text.substr(heading, end - heading));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| `", 0) != 0) continue;
        const auto nameEnd = line.find('`', 3);
        const std::string name = line.substr(3, nameEnd - 3);
        const auto cell = line.find("| ", nameEnd) + 2;
        const std::string value = line.substr(cell, line.find(" |", cell) - cell);
        EXPECT_TRUE(rows.emplace(name, value).second) << name << " is listed twice";
    }
    return rows;
}

/** Element name -> default as the README writes it: `value`, (none)/(empty) for an empty
 * text, "empty" for an empty set. */
std::map<std::string, std::string> settingsOf(const Object& object) {
    std::map<std::string, std::string> settings;
    const PropertySet& properties = object.getPropertySet();
    for (int i = 0; i < properties.getSize(); ++i) {
        Property* p = properties.get(i);
        if (p->getType() == Property::Obj) {
            settings[p->getValueObjPtr()->getType()] = "empty";
            continue;
        }
        const std::string value = p->toString();
        settings[p->getName()] = value.empty() ? "" : "`" + value + "`";
    }
    return settings;
}

void expectListed(const Object& object) {
    std::map<std::string, std::string> listed = referenceTable(object.getType());
    const std::map<std::string, std::string> settings = settingsOf(object);
    for (auto& row : listed) {
        if (row.second == "(none)" || row.second == "(empty)") row.second = "";
        const auto found = settings.find(row.first);
        if (found == settings.end())
            ADD_FAILURE() << object.getType() << ": the README lists " << row.first << ", which is no setting";
        else
            EXPECT_EQ(row.second, found->second) << object.getType() << ": default of " << row.first;
    }
    for (const auto& setting : settings)
        EXPECT_EQ(listed.count(setting.first), 1u) << object.getType() << ": " << setting.first << " is not listed";
}

}  // namespace

TEST(ReadmeSettingsReference, ListsEverySettingOfTheToolWithItsDefaultAndNothingElse) {
    expectListed(AnalyzeToolQar());
}

TEST(ReadmeSettingsReference, ListsEverySettingOfTheAnalysisWithItsDefaultAndNothingElse) {
    expectListed(InverseDynamicAnalysisQar());
}

TEST(ReadmeSettingsReference, ListsEverySettingOfTheKinematicsAnalysisWithItsDefaultAndNothingElse) {
    expectListed(Kinematics());
}

TEST(ReadmeSettingsReference, ListsEverySettingOfTheJointLoadAnalysisWithItsDefaultAndNothingElse) {
    expectListed(JointLoadAnalysis());
}
