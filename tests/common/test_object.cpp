// Settings objects: properties, nested objects and sets read from files, written back and read
// again; the type registry; the errors for bad files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <fstream>
#include <limits>
#include <sstream>

#include "OpenSim/Common/IO.h"
#include "OpenSim/Common/Object.h"
#include "OpenSim/Common/PropertyBool.h"
#include "OpenSim/Common/PropertyDbl.h"
#include "OpenSim/Common/PropertyDblArray.h"
#include "OpenSim/Common/PropertyInt.h"
#include "OpenSim/Common/PropertyIntArray.h"
#include "OpenSim/Common/PropertyObj.h"
#include "OpenSim/Common/PropertyStr.h"
#include "OpenSim/Common/PropertyStrArray.h"
#include "OpenSim/Common/Set.h"
#include "TestSupport.h"

using namespace OpenSim;
using torvane_test::writeFile;

namespace {

// A settings object of the usual pattern: property/reference pairs, setNull, setupProperties.
class Gadget : public Object {
public:
    // Each reference is bound to the value inside its property, so the property has to be
    // constructed first. Members are initialised in the order of their declaration, which is why
    // each pair is declared property first.
    Gadget() : _gainProp("gain", 1.5), _gain(_gainProp.getValue()), _labelProp("label"),
               _label(_labelProp.getValue()), _onProp("on", true), _on(_onProp.getValue()),
               _countProp("count", 3), _count(_countProp.getValue()), _limitsProp("limits"),
               _limits(_limitsProp.getValue()), _indexesProp("indexes"), _indexes(_indexesProp.getValue()),
               _namesProp("names"), _names(_namesProp.getValue()) {
        setType("Gadget");
        setupProperties();
    }
    // Delegating to the default constructor binds the references and fills _propertySet with this
    // object's own properties. A memberwise copy would leave the references pointing into o. The
    // assignment then brings over the values.
    Gadget(const Gadget& o) : Gadget() { *this = o; }
    // The reference members rule out a generated assignment. Values are copied by index, which
    // works because setupProperties enters the properties in the same order in every Gadget.
    Gadget& operator=(const Gadget& o) {
        Object::operator=(o);
        for (int i = 0; i < _propertySet.getSize(); ++i)
            _propertySet.get(i)->assignValue(*o._propertySet.get(i));
        return *this;
    }
    Object* copy() const override { return new Gadget(*this); }

    PropertyDbl _gainProp;
    double& _gain;
    PropertyStr _labelProp;
    std::string& _label;
    PropertyBool _onProp;
    bool& _on;
    PropertyInt _countProp;
    int& _count;
    PropertyDblArray _limitsProp;
    Array<double>& _limits;
    PropertyIntArray _indexesProp;
    Array<int>& _indexes;
    PropertyStrArray _namesProp;
    Array<std::string>& _names;

private:
    void setupProperties() {
        _gainProp.setComment("Gain of the gadget.");
        // The set is given the addresses of members, so the entries are good for as long as this
        // object lives. A property left out of this list would be skipped by operator=.
        for (Property* p : std::initializer_list<Property*>{&_gainProp, &_labelProp, &_onProp, &_countProp,
                                                          &_limitsProp, &_indexesProp, &_namesProp})
            _propertySet.append(p);
    }
};

class SpecialGadget : public Gadget {
public:
    // The Gadget constructor has already run and set the type to "Gadget", so the name is replaced
    // here; the properties are inherited as they are.
    SpecialGadget() { setType("SpecialGadget"); }
    // Without this override a copy made through a base pointer would be a plain Gadget and lose
    // the derived type.
    Object* copy() const override { return new SpecialGadget(*this); }
};

class GadgetSet : public Set<Gadget> {
public:
    GadgetSet() { setType("GadgetSet"); }
    Object* copy() const override { return new GadgetSet(*this); }
};

// A tool-like object holding a nested set.
class Rig : public Object {
public:
    Rig() : _gadgetsProp("Gadgets", GadgetSet()), _pathProp("path") { setup(); }
    // The base constructor gets the file before the two properties exist. Their values can
    // therefore be taken from the document only in the body, once setup has entered them in
    // _propertySet.
    explicit Rig(const std::string& file) : Object(file, false), _gadgetsProp("Gadgets", GadgetSet()),
                                            _pathProp("path") {
        setup();
        updateFromXMLNode();
    }
    // The properties are copy-constructed from o, but the addresses entered in the set are those
    // of this object; entering o's would tie the copy to the lifetime of o.
    Rig(const Rig& o) : Object(o), _gadgetsProp(o._gadgetsProp), _pathProp(o._pathProp) {
        setType("Rig");
        _propertySet.append(&_gadgetsProp);
        _propertySet.append(&_pathProp);
    }
    Object* copy() const override { return new Rig(*this); }
    // The cast relies on the property holding a GadgetSet, which is what the constructors put
    // there.
    GadgetSet& gadgets() { return static_cast<GadgetSet&>(_gadgetsProp.getValueObj()); }
    PropertyObj _gadgetsProp;
    PropertyStr _pathProp;

private:
    void setup() {
        setType("Rig");
        _propertySet.append(&_gadgetsProp);
        _propertySet.append(&_pathProp);
    }
};

// Tests hold one of these as a function-local static, so each registers the types itself and can
// run alone or in any order. Registering a type again replaces its earlier default.
struct Registered {
    Registered() {
        Object::RegisterType(Gadget());
        Object::RegisterType(SpecialGadget());
        Object::RegisterType(GadgetSet());
        Object::RegisterType(Rig());
    }
};

// The text mixes the cases checked below: blanks around values and inside one, a tab between
// names, an element repeated though no property has its name, an unregistered type among the
// objects, and an empty <groups/>. The path stands before the set, the reverse of the order in
// which Rig enters its properties.
const char* kRigFile = R"(<?xml version="1.0" encoding="UTF-8" ?>
<OpenSimDocument Version="20302">
  <Rig name="bench">
    <!-- a comment between settings -->
    <path>  results/run one  </path>
    <GadgetSet name="Gadgets">
      <objects>
        <Gadget name="first">
          <gain> 2.5e-3 </gain>
          <on> false </on>
          <count>7</count>
          <limits> -infinity 0.1 infinity NaN </limits>
          <indexes>4 5 6</indexes>
          <names> a  b	c </names>
          <colour>blue</colour>
          <colour>red</colour>
        </Gadget>
        <SpecialGadget name="second"><label>x</label></SpecialGadget>
        <Unheard name="third"/>
      </objects>
      <groups/>
    </GadgetSet>
  </Rig>
</OpenSimDocument>
)";

using torvane_test::captureStdout;

}  // namespace

TEST(Object, ReadsNestedSettingsWritesThemBackAndReadsThemAgainEqual) {
    static Registered registered;
    torvane_test::TempDir dir;
    const std::string file = writeFile(dir, "rig.xml", kRigFile);

    std::unique_ptr<Rig> rig;
    // The pointer is declared outside the lambda so that the object outlives the capture, while
    // the warnings of the reading end up in log.
    const std::string log = captureStdout([&] { rig = std::make_unique<Rig>(file); });
    EXPECT_EQ(rig->getName(), "bench");
    // Blanks around the value are dropped and the one inside it is kept.
    EXPECT_EQ(rig->_pathProp.getValue(), "results/run one");
    GadgetSet& set = rig->gadgets();
    // The file lists three objects; <Unheard> is left out and the reading goes on.
    ASSERT_EQ(set.getSize(), 2);
    Gadget& first = set.get("first");
    EXPECT_EQ(first._gain, 2.5e-3);
    EXPECT_FALSE(first._on);
    EXPECT_EQ(first._count, 7);
    ASSERT_EQ(first._limits.getSize(), 4);
    EXPECT_EQ(first._limits[0], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(first._limits[2], std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(first._limits[3]));
    ASSERT_EQ(first._indexes.getSize(), 3);
    // One number checks all three entries and their order: 4 * 100 + 5 * 10 + 6 = 456.
    EXPECT_EQ(first._indexes[0] * 100 + first._indexes[1] * 10 + first._indexes[2], 456);
    EXPECT_EQ(first._names.getSize(), 3);
    EXPECT_EQ(first._names[2], "c");
    EXPECT_EQ(first._label, "");  // default kept
    EXPECT_TRUE(set.get("second").isA("SpecialGadget"));
    EXPECT_EQ(set.get(1)._label, "x");
    // The second argument is the index where the search starts: "second" is found at 1 from 0,
    // while "first", which sits at 0, is not found from 1 and gives -1.
    EXPECT_EQ(set.getIndex("second", 0), 1);
    EXPECT_EQ(set.getIndex("first", 1), -1);
    EXPECT_THROW(set.get("nothing"), Exception);

    // One warning per unknown element, naming it; an unregistered type is named too.
    EXPECT_EQ(torvane_test::occurrences(log, "<colour>"), 1) << log;
    EXPECT_EQ(torvane_test::occurrences(log, "Unheard"), 1) << log;
    // The empty <groups/> element is accepted without a word.
    EXPECT_EQ(torvane_test::occurrences(log, "groups"), 0) << log;

    const std::string written = dir.file("written.xml");
    ASSERT_TRUE(rig->print(written));
    std::unique_ptr<Rig> again;
    captureStdout([&] { again = std::make_unique<Rig>(written); });
    EXPECT_TRUE(*again == *rig);
    // The smallest possible step up from 2.5e-3 is enough to make the objects differ, so the
    // comparison allows no tolerance. Writing through the reference changes the value held by the
    // property.
    again->gadgets().get("first")._gain = std::nextafter(2.5e-3, 1.0);
    EXPECT_FALSE(*again == *rig);
}

TEST(Object, NumbersRoundTripExactly) {
    // The list holds values with no finite binary form, a very large one, the smallest positive
    // double and a negative zero.
    for (double v : {0.1, 1.0 / 3.0, -2.0000000500175e-7, 6.02214076e23, 5e-324, -0.0}) {
        PropertyDbl p("v", v);
        double back = 0;
        ASSERT_TRUE(IO::ParseDouble(p.toString(), back)) << p.toString();
        // The bytes are compared because == takes -0.0 and 0.0 as equal and would miss a lost
        // sign.
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << p.toString();
    }
}

TEST(Object, RegistryMakesIndependentCopiesAndReplacesDefaults) {
    static Registered registered;
    Gadget proto;
    proto._gain = 9.0;
    Object::RegisterType(proto);
    std::unique_ptr<Object> made(Object::newInstanceOfType("Gadget"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<Gadget&>(*made)._gain, 9.0);

    proto._gain = -1.0;  // changes after registering stay out of the registry
    // The object handed out is changed as well, to show that neither the prototype nor an earlier
    // instance shares its value with the registry.
    static_cast<Gadget&>(*made)._gain = 4.0;
    std::unique_ptr<Object> second(Object::newInstanceOfType("Gadget"));
    EXPECT_EQ(static_cast<Gadget&>(*second)._gain, 9.0);

    Gadget replacement;
    replacement._gain = 11.0;
    Object::RegisterType(replacement);
    std::unique_ptr<Object> third(Object::newInstanceOfType("Gadget"));
    EXPECT_EQ(static_cast<Gadget&>(*third)._gain, 11.0);
    // Replacing the default leaves instances made earlier as they were.
    EXPECT_EQ(static_cast<Gadget&>(*second)._gain, 9.0);
    EXPECT_EQ(Object::newInstanceOfType("NoSuchType"), nullptr);
    // The registry outlives the test, so the plain default goes back in; otherwise later tests in
    // the same process would get Gadgets with a gain of 11.
    Object::RegisterType(Gadget());
}

TEST(Object, BadFilesAreExceptionsNamingTheFileAndTheFault) {
    static Registered registered;
    torvane_test::TempDir dir;
    struct Case {
        std::string name, text, expected;
    };
    // The column in the mismatched-tag case is that of the tag's name: <OpenSimDocument> takes 17
    // characters, the Rig tag 14, <path> 6 and the x one, 38 in all, so "</" fills columns 39 and
    // 40 and "Rig" starts at 41.
    const std::vector<Case> cases = {
        {"missing.xml", "", "no such file"},
        {"broken.xml", "<OpenSimDocument><Rig name=\"a\"><path>x</Rig></OpenSimDocument>",
         "is not well-formed XML: mismatched tag at line 1, column 41"},
        {"empty.xml", "", "is not well-formed XML: no element found at line 1, column 1"},
        {"version.xml", "<OpenSimDocument Version=\"abc\"><Rig/></OpenSimDocument>",
         "the Version \"abc\" of <OpenSimDocument> is not a whole number"},
        {"other.xml", "<OpenSimDocument Version=\"20302\"><Other/></OpenSimDocument>", "no element of type \"Rig\""},
        {"badvalue.xml",
         "<OpenSimDocument><Rig><GadgetSet><objects><Gadget><gain>fast</gain></Gadget></objects></GadgetSet></Rig></OpenSimDocument>",
         "<gain>"},
    };
    for (const Case& c : cases) {
        // "missing.xml" and "empty.xml" have the same empty text, so the name decides which of
        // them is not written to disk.
        const std::string file = c.name == "missing.xml" ? dir.file(c.name) : writeFile(dir, c.name, c.text);
        try {
            captureStdout([&] { Rig rig(file); });
            // This is reached only if the constructor returned; ADD_FAILURE records the failure
            // and lets the loop go on to the next case.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const Exception& e) {
            EXPECT_NE(e.getMessage().find(file), std::string::npos) << e.getMessage();
            EXPECT_NE(e.getMessage().find(c.expected), std::string::npos) << e.getMessage();
        }
    }
}

TEST(Object, RootElementMayBeTheObjectItselfAndArraysCheckTheirIndex) {
    static Registered registered;
    torvane_test::TempDir dir;
    const std::string file = writeFile(dir, "bare.xml", "<Rig name=\"bare\"><path>p</path></Rig>");
    Rig rig(file);
    EXPECT_EQ(rig.getName(), "bare");
    EXPECT_EQ(rig.getDocumentFileName(), file);

    // The arguments are the fill value and the size, so 0 and 1 are the indexes in range and 2 is
    // the first one outside.
    Array<double> a(0.5, 2);
    EXPECT_EQ(a.get(1), 0.5);
    try {
        a.get(2);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.getMessage(), "Array index out of bounds.");
    }
    // The word "Unassigned" stands for no file, even with blanks around it, and so does a value of
    // blanks alone; a real name may have blanks around it.
    PropertyStr s("file", "  Unassigned ");
    EXPECT_FALSE(s.isValidFileName());
    s.setValue(" \t");
    EXPECT_FALSE(s.isValidFileName());
    s.setValue(" a.sto ");
    EXPECT_TRUE(s.isValidFileName());
}

TEST(Exception, PrintsOneBlockWithMessageAndPlace) {
    std::ostringstream out;
    // A message that already holds "ERROR-" gets no second prefix, and neither does the spelling
    // "ERROR -" in the last case. The line with the place appears when a place was given.
    Exception("AnalyzeToolQar.run: ERROR- no analyses.", "AnalyzeToolQar", 42).print(out);
    EXPECT_EQ(out.str(), "AnalyzeToolQar.run: ERROR- no analyses.\n    thrown at AnalyzeToolQar, line 42\n");
    std::ostringstream plain;
    Exception("Array index out of bounds.").print(plain);
    EXPECT_EQ(plain.str(), "ERROR- Array index out of bounds.\n");
    std::ostringstream spaced;
    Exception("InverseDynamicAnalysisQar : ERROR - kinematics file k.mot: bad.").print(spaced);
    EXPECT_EQ(spaced.str(), "InverseDynamicAnalysisQar : ERROR - kinematics file k.mot: bad.\n");
}
