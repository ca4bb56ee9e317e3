// The HART engineering-unit code table. 165 codes: 1 to 144, 150 to 153, 160, 162 to 168,
// 235 to 239 and 250 to 253, in ascending order. Strings are UTF-8.
//
// Description: the unit abbreviation; "|fr|" is present only where the French symbol
// differs from the default text, "|de|" always, "|kt|" marks the Latin run with .b. .e.
// Help: the unit name. pH (59) and the four special codes 250 to 253 carry no help,
// because their name is the description itself.
#include "variables/hart_unit_codes.h"

#include <iterator>

namespace dd {

// Rows are {code, description, help}. The static_asserts at the end check this array at compile
// time, so an edit that breaks the order, the code ranges, the row count or the help count stops
// the build. Texts are split by tags such as |fr|, |de| and |kt|, which appear in that order
// wherever present, after the untagged default text. A help with no text is written as "" rather
// than nullptr, since a null help fails CodesAscendAndBelong. A new row goes in code order; a code
// such as 145 would also need InTable widened and both counts raised.
constexpr UnitCodeText kHartUnitCodes[] = {
    {1, "inH2O|de|inH2O|kt|.b.inH2O.e.", "Inches of Water at 68 degF|fr|Pouces d'eau à 68 °F|de|Zoll Wassersäule bei 68 °F|kt|inntisuityuu (.b.68 degF.e.)"},
    {2, "inHg|de|inHg|kt|.b.inHg.e.", "Inches of Mercury at 0 degC|fr|Pouces de mercure à 0 °C|de|Zoll Quecksilbersäule bei 0 °C|kt|inntisuiginntyuu (.b.0 degC.e.)"},
    {3, "ftH2O|de|ftH2O|kt|.b.ftH2O.e.", "Feet of Water at 68 degF|fr|Pieds d'eau à 68 °F|de|Fuß Wassersäule bei 68 °F|kt|fwi-tosuityuu (.b.68 degF.e.)"},
    {4, "mmH2O|de|mmH2O|kt|.b.mmH2O.e.", "Millimeters of Water at 68 degF|fr|Millimètres d'eau à 68 °F|de|Millimeter Wassersäule bei 68 °F|kt|mirime-torusuityuu (.b.68 degF.e.)"},
    {5, "mmHg|de|mmHg|kt|.b.mmHg.e.", "Millimeters of Mercury at 0 degC|fr|Millimètres de mercure à 0 °C|de|Millimeter Quecksilbersäule bei 0 °C|kt|mirime-torusuiginntyuu (.b.0 degC.e.)"},
    {6, "psi|de|psi|kt|.b.psi.e.", "Pounds per Square Inch|fr|Livres par pouce carré|de|Pfund pro Quadratzoll|kt|pondo/heihouinnti"},
    {7, "bar|de|bar|kt|.b.bar.e.", "Bars|fr|Bars|de|Bar|kt|ba-ru"},
    {8, "mbar|de|mbar|kt|.b.mbar.e.", "Millibars|fr|Millibars|de|Millibar|kt|miriba-ru"},
    {9, "g/Sqcm|fr|g/cm²|de|g/cm²|kt|.b.g/Sqcm.e.", "Grams per Square Centimeter|fr|Grammes par centimètre carré|de|Gramm pro Quadratzentimeter|kt|guramu/heihousenntime-toru"},
    {10, "kg/Sqcm|fr|kg/cm²|de|kg/cm²|kt|.b.kg/Sqcm.e.", "Kilograms per Square Centimeter|fr|Kilogrammes par centimètre carré|de|Kilogramm pro Quadratzentimeter|kt|kiroguramu/heihousenntime-toru"},
    {11, "Pa|de|Pa|kt|.b.Pa.e.", "Pascals|fr|Pascals|de|Pascal|kt|pasukaru"},
    {12, "kPa|de|kPa|kt|.b.kPa.e.", "Kilopascals|fr|Kilopascals|de|Kilopascal|kt|kiropasukaru"},
    {13, "torr|de|torr|kt|.b.torr.e.", "Torr|fr|Torr|de|Torr|kt|toru"},
    {14, "atm|de|atm|kt|.b.atm.e.", "Atmospheres|fr|Atmosphères|de|Atmosphären|kt|kiatu"},
    {15, "Cuft/min|fr|ft³/min|de|ft³/min|kt|.b.Cuft/min.e.", "Cubic Feet per Minute|fr|Pieds cubes par minute|de|Kubikfuß pro Minute|kt|riltupoufwi-to/hunn"},
    {16, "gal/min|de|gal/min|kt|.b.gal/min.e.", "Gallons per Minute|fr|Gallons par minute|de|Gallonen pro Minute|kt|garonn/hunn"},
    {17, "L/min|de|l/min|kt|.b.L/min.e.", "Liters per Minute|fr|Litres par minute|de|Liter pro Minute|kt|riltutoru/hunn"},
    {18, "ImpGal/min|de|ImpGal/min|kt|.b.ImpGal/min.e.", "Imperial Gallons per Minute|fr|Gallons impériaux par minute|de|Britische Gallonen pro Minute|kt|eikokugaronn/hunn"},
    {19, "Cum/h|fr|m³/h|de|m³/h|kt|.b.Cum/h.e.", "Cubic Meters per Hour|fr|Mètres cubes par heure|de|Kubikmeter pro Stunde|kt|riltupoume-toru/zi"},
    {20, "ft/s|de|ft/s|kt|.b.ft/s.e.", "Feet per Second|fr|Pieds par seconde|de|Fuß pro Sekunde|kt|fwi-to/byou"},
    {21, "m/s|de|m/s|kt|.b.m/s.e.", "Meters per Second|fr|Mètres par seconde|de|Meter pro Sekunde|kt|me-toru/byou"},
    {22, "gal/s|de|gal/s|kt|.b.gal/s.e.", "Gallons per Second|fr|Gallons par seconde|de|Gallonen pro Sekunde|kt|garonn/byou"},
    {23, "Mgal/d|de|Mgal/d|kt|.b.Mgal/d.e.", "Million Gallons per Day|fr|Millions de gallons par jour|de|Millionen Gallonen pro Tag|kt|hyakumanngaronn/niti"},
    {24, "L/s|de|l/s|kt|.b.L/s.e.", "Liters per Second|fr|Litres par seconde|de|Liter pro Sekunde|kt|riltutoru/byou"},
    {25, "ML/d|de|Ml/d|kt|.b.ML/d.e.", "Million Liters per Day|fr|Millions de litres par jour|de|Millionen Liter pro Tag|kt|hyakumannriltutoru/niti"},
    {26, "Cuft/s|fr|ft³/s|de|ft³/s|kt|.b.Cuft/s.e.", "Cubic Feet per Second|fr|Pieds cubes par seconde|de|Kubikfuß pro Sekunde|kt|riltupoufwi-to/byou"},
    {27, "Cuft/d|fr|ft³/d|de|ft³/d|kt|.b.Cuft/d.e.", "Cubic Feet per Day|fr|Pieds cubes par jour|de|Kubikfuß pro Tag|kt|riltupoufwi-to/niti"},
    {28, "Cum/s|fr|m³/s|de|m³/s|kt|.b.Cum/s.e.", "Cubic Meters per Second|fr|Mètres cubes par seconde|de|Kubikmeter pro Sekunde|kt|riltupoume-toru/byou"},
    {29, "Cum/d|fr|m³/d|de|m³/d|kt|.b.Cum/d.e.", "Cubic Meters per Day|fr|Mètres cubes par jour|de|Kubikmeter pro Tag|kt|riltupoume-toru/niti"},
    {30, "ImpGal/h|de|ImpGal/h|kt|.b.ImpGal/h.e.", "Imperial Gallons per Hour|fr|Gallons impériaux par heure|de|Britische Gallonen pro Stunde|kt|eikokugaronn/zi"},
    {31, "ImpGal/d|de|ImpGal/d|kt|.b.ImpGal/d.e.", "Imperial Gallons per Day|fr|Gallons impériaux par jour|de|Britische Gallonen pro Tag|kt|eikokugaronn/niti"},
    {32, "degC|fr|°C|de|°C|kt|.b.degC.e.", "Degrees Celsius|fr|Degrés Celsius|de|Grad Celsius|kt|.b.Deg .e.serusiusu"},
    {33, "degF|fr|°F|de|°F|kt|.b.degF.e.", "Degrees Fahrenheit|fr|Degrés Fahrenheit|de|Grad Fahrenheit|kt|.b.Deg .e.fa-rennhaito"},
    {34, "degR|fr|°R|de|°R|kt|.b.degR.e.", "Degrees Rankine|fr|Degrés Rankine|de|Grad Rankine|kt|.b.Deg .e.rankinn"},
    {35, "K|de|K|kt|.b.K.e.", "Kelvin|fr|Kelvin|de|Kelvin|kt|kerubinn"},
    {36, "mV|de|mV|kt|.b.mV.e.", "Millivolts|fr|Millivolts|de|Millivolt|kt|miriboruto"},
    {37, "Ohm|de|Ohm|kt|.b.Ohm.e.", "Ohms|fr|Ohms|de|Ohm|kt|o-mu"},
    {38, "Hz|de|Hz|kt|.b.Hz.e.", "Hertz|fr|Hertz|de|Hertz|kt|herutu"},
    {39, "mA|de|mA|kt|.b.mA.e.", "Milliamperes|fr|Milliampères|de|Milliampere|kt|miriannpea"},
    {40, "gal|de|gal|kt|.b.gal.e.", "Gallons|fr|Gallons|de|Gallonen|kt|garonn"},
    {41, "L|de|l|kt|.b.L.e.", "Liters|fr|Litres|de|Liter|kt|riltutoru"},
    {42, "ImpGal|de|ImpGal|kt|.b.ImpGal.e.", "Imperial Gallons|fr|Gallons impériaux|de|Britische Gallonen|kt|eikokugaronn"},
    {43, "Cum|fr|m³|de|m³|kt|.b.Cum.e.", "Cubic Meters|fr|Mètres cubes|de|Kubikmeter|kt|riltupoume-toru"},
    {44, "ft|de|ft|kt|.b.ft.e.", "Feet|fr|Pieds|de|Fuß|kt|fwi-to"},
    {45, "m|de|m|kt|.b.m.e.", "Meters|fr|Mètres|de|Meter|kt|me-toru"},
    {46, "bbl|de|bbl|kt|.b.bbl.e.", "Barrels|fr|Barils|de|Barrel|kt|bareru"},
    {47, "in|de|in|kt|.b.in.e.", "Inches|fr|Pouces|de|Zoll|kt|innti"},
    {48, "cm|de|cm|kt|.b.cm.e.", "Centimeters|fr|Centimètres|de|Zentimeter|kt|senntime-toru"},
    {49, "mm|de|mm|kt|.b.mm.e.", "Millimeters|fr|Millimètres|de|Millimeter|kt|mirime-toru"},
    {50, "min|de|min|kt|.b.min.e.", "Minutes|fr|Minutes|de|Minuten|kt|hunn"},
    {51, "s|de|s|kt|.b.s.e.", "Seconds|fr|Secondes|de|Sekunden|kt|byou"},
    {52, "h|de|h|kt|.b.h.e.", "Hours|fr|Heures|de|Stunden|kt|zikann"},
    {53, "d|de|d|kt|.b.d.e.", "Days|fr|Jours|de|Tage|kt|niti"},
    {54, "cSt|de|cSt|kt|.b.cSt.e.", "Centistokes|fr|Centistokes|de|Zentistokes|kt|senntisuto-kusu"},
    {55, "cP|de|cP|kt|.b.cP.e.", "Centipoise|fr|Centipoises|de|Zentipoise|kt|senntipoazu"},
    {56, "uMho|fr|µS|de|µS|kt|.b.uMho.e.", "Microsiemens|fr|Microsiemens|de|Mikrosiemens|kt|maikurozi-mennsu"},
    {57, "%|de|%|kt|%", "Percent|fr|Pour cent|de|Prozent|kt|pa-sennto"},
    {58, "V|de|V|kt|.b.V.e.", "Volts|fr|Volts|de|Volt|kt|boruto"},
    {59, "pH|de|pH|kt|.b.pH.e.", ""},
    {60, "g|de|g|kt|.b.g.e.", "Grams|fr|Grammes|de|Gramm|kt|guramu"},
    {61, "kg|de|kg|kt|.b.kg.e.", "Kilograms|fr|Kilogrammes|de|Kilogramm|kt|kiroguramu"},
    {62, "MetTon|fr|t|de|t|kt|.b.MetTon.e.", "Metric Tons|fr|Tonnes|de|Tonnen|kt|tonn"},
    {63, "lb|de|lb|kt|.b.lb.e.", "Pounds|fr|Livres|de|Pfund|kt|pondo"},
    {64, "STon|de|STon|kt|.b.STon.e.", "Short Tons|fr|Tonnes courtes|de|Amerikanische Tonnen|kt|beitonn"},
    {65, "LTon|de|LTon|kt|.b.LTon.e.", "Long Tons|fr|Tonnes longues|de|Britische Tonnen|kt|eitonn"},
    {66, "mS/cm|de|mS/cm|kt|.b.mS/cm.e.", "Millisiemens per Centimeter|fr|Millisiemens par centimètre|de|Millisiemens pro Zentimeter|kt|mirizi-mennsu/senntime-toru"},
    {67, "uS/cm|fr|µS/cm|de|µS/cm|kt|.b.uS/cm.e.", "Microsiemens per Centimeter|fr|Microsiemens par centimètre|de|Mikrosiemens pro Zentimeter|kt|maikurozi-mennsu/senntime-toru"},
    {68, "N|de|N|kt|.b.N.e.", "Newtons|fr|Newtons|de|Newton|kt|nyu-tonn"},
    {69, "N m|de|N m|kt|.b.N m.e.", "Newton Meters|fr|Newtons-mètres|de|Newtonmeter|kt|nyu-tonnme-toru"},
    {70, "g/s|de|g/s|kt|.b.g/s.e.", "Grams per Second|fr|Grammes par seconde|de|Gramm pro Sekunde|kt|guramu/byou"},
    {71, "g/min|de|g/min|kt|.b.g/min.e.", "Grams per Minute|fr|Grammes par minute|de|Gramm pro Minute|kt|guramu/hunn"},
    {72, "g/h|de|g/h|kt|.b.g/h.e.", "Grams per Hour|fr|Grammes par heure|de|Gramm pro Stunde|kt|guramu/zi"},
    {73, "kg/s|de|kg/s|kt|.b.kg/s.e.", "Kilograms per Second|fr|Kilogrammes par seconde|de|Kilogramm pro Sekunde|kt|kiroguramu/byou"},
    {74, "kg/min|de|kg/min|kt|.b.kg/min.e.", "Kilograms per Minute|fr|Kilogrammes par minute|de|Kilogramm pro Minute|kt|kiroguramu/hunn"},
    {75, "kg/h|de|kg/h|kt|.b.kg/h.e.", "Kilograms per Hour|fr|Kilogrammes par heure|de|Kilogramm pro Stunde|kt|kiroguramu/zi"},
    {76, "kg/d|de|kg/d|kt|.b.kg/d.e.", "Kilograms per Day|fr|Kilogrammes par jour|de|Kilogramm pro Tag|kt|kiroguramu/niti"},
    {77, "MetTon/min|fr|t/min|de|t/min|kt|.b.MetTon/min.e.", "Metric Tons per Minute|fr|Tonnes par minute|de|Tonnen pro Minute|kt|tonn/hunn"},
    {78, "MetTon/h|fr|t/h|de|t/h|kt|.b.MetTon/h.e.", "Metric Tons per Hour|fr|Tonnes par heure|de|Tonnen pro Stunde|kt|tonn/zi"},
    {79, "MetTon/d|fr|t/d|de|t/d|kt|.b.MetTon/d.e.", "Metric Tons per Day|fr|Tonnes par jour|de|Tonnen pro Tag|kt|tonn/niti"},
    {80, "lb/s|de|lb/s|kt|.b.lb/s.e.", "Pounds per Second|fr|Livres par seconde|de|Pfund pro Sekunde|kt|pondo/byou"},
    {81, "lb/min|de|lb/min|kt|.b.lb/min.e.", "Pounds per Minute|fr|Livres par minute|de|Pfund pro Minute|kt|pondo/hunn"},
    {82, "lb/h|de|lb/h|kt|.b.lb/h.e.", "Pounds per Hour|fr|Livres par heure|de|Pfund pro Stunde|kt|pondo/zi"},
    {83, "lb/d|de|lb/d|kt|.b.lb/d.e.", "Pounds per Day|fr|Livres par jour|de|Pfund pro Tag|kt|pondo/niti"},
    {84, "STon/min|de|STon/min|kt|.b.STon/min.e.", "Short Tons per Minute|fr|Tonnes courtes par minute|de|Amerikanische Tonnen pro Minute|kt|beitonn/hunn"},
    {85, "STon/h|de|STon/h|kt|.b.STon/h.e.", "Short Tons per Hour|fr|Tonnes courtes par heure|de|Amerikanische Tonnen pro Stunde|kt|beitonn/zi"},
    {86, "STon/d|de|STon/d|kt|.b.STon/d.e.", "Short Tons per Day|fr|Tonnes courtes par jour|de|Amerikanische Tonnen pro Tag|kt|beitonn/niti"},
    {87, "LTon/h|de|LTon/h|kt|.b.LTon/h.e.", "Long Tons per Hour|fr|Tonnes longues par heure|de|Britische Tonnen pro Stunde|kt|eitonn/zi"},
    {88, "LTon/d|de|LTon/d|kt|.b.LTon/d.e.", "Long Tons per Day|fr|Tonnes longues par jour|de|Britische Tonnen pro Tag|kt|eitonn/niti"},
    {89, "Dtherm|de|Dtherm|kt|.b.Dtherm.e.", "Dekatherms|fr|Décathermies|de|Dekatherm"},
    {90, "SGU|de|SGU|kt|.b.SGU.e.", "Specific Gravity Units|fr|Unités de densité relative|de|Einheiten der relativen Dichte|kt|hizyuu"},
    {91, "g/Cucm|fr|g/cm³|de|g/cm³|kt|.b.g/Cucm.e.", "Grams per Cubic Centimeter|fr|Grammes par centimètre cube|de|Gramm pro Kubikzentimeter|kt|guramu/riltupousenntime-toru"},
    {92, "kg/Cum|fr|kg/m³|de|kg/m³|kt|.b.kg/Cum.e.", "Kilograms per Cubic Meter|fr|Kilogrammes par mètre cube|de|Kilogramm pro Kubikmeter|kt|kiroguramu/riltupoume-toru"},
    {93, "lb/gal|de|lb/gal|kt|.b.lb/gal.e.", "Pounds per Gallon|fr|Livres par gallon|de|Pfund pro Gallone|kt|pondo/garonn"},
    {94, "lb/Cuft|fr|lb/ft³|de|lb/ft³|kt|.b.lb/Cuft.e.", "Pounds per Cubic Foot|fr|Livres par pied cube|de|Pfund pro Kubikfuß|kt|pondo/riltupoufwi-to"},
    {95, "g/mL|de|g/ml|kt|.b.g/mL.e.", "Grams per Milliliter|fr|Grammes par millilitre|de|Gramm pro Milliliter|kt|guramu/miririltutoru"},
    {96, "kg/L|de|kg/l|kt|.b.kg/L.e.", "Kilograms per Liter|fr|Kilogrammes par litre|de|Kilogramm pro Liter|kt|kiroguramu/riltutoru"},
    {97, "g/L|de|g/l|kt|.b.g/L.e.", "Grams per Liter|fr|Grammes par litre|de|Gramm pro Liter|kt|guramu/riltutoru"},
    {98, "lb/CuIn|fr|lb/in³|de|lb/in³|kt|.b.lb/CuIn.e.", "Pounds per Cubic Inch|fr|Livres par pouce cube|de|Pfund pro Kubikzoll|kt|pondo/riltupouinnti"},
    {99, "STon/Cuyd|fr|STon/yd³|de|STon/yd³|kt|.b.STon/Cuyd.e.", "Short Tons per Cubic Yard|fr|Tonnes courtes par yard cube|de|Amerikanische Tonnen pro Kubikyard|kt|beitonn/riltupouya-do"},
    {100, "degTwad|fr|°Tw|de|°Tw|kt|.b.degTwad.e.", "Degrees Twaddell|fr|Degrés Twaddell|de|Grad Twaddell"},
    {101, "degBrix|fr|°Brix|de|°Brix|kt|.b.degBrix.e.", "Degrees Brix|fr|Degrés Brix|de|Grad Brix"},
    {102, "degBaum hv|de|degBaum hv|kt|.b.degBaum hv.e.", "Degrees Baume Heavy|fr|Degrés Baumé lourd|de|Grad Baumé schwer"},
    {103, "degBaum lt|de|degBaum lt|kt|.b.degBaum lt.e.", "Degrees Baume Light|fr|Degrés Baumé léger|de|Grad Baumé leicht"},
    {104, "degAPI|fr|°API|de|°API|kt|.b.degAPI.e.", "Degrees API|fr|Degrés API|de|Grad API|kt|.b.API.e.do"},
    {105, "% sol/wt|de|% sol/wt|kt|.b.% sol/wt.e.", "Percent Solids per Weight|fr|Pourcentage de solides en poids|de|Prozent Feststoff nach Gewicht"},
    {106, "% sol/vol|de|% sol/vol|kt|.b.% sol/vol.e.", "Percent Solids per Volume|fr|Pourcentage de solides en volume|de|Prozent Feststoff nach Volumen"},
    {107, "degBall|de|degBall|kt|.b.degBall.e.", "Degrees Balling|fr|Degrés Balling|de|Grad Balling"},
    {108, "proof/vol|de|proof/vol|kt|.b.proof/vol.e.", "Proof per Volume|fr|Proof en volume|de|Proof nach Volumen"},
    {109, "proof/mass|de|proof/mass|kt|.b.proof/mass.e.", "Proof per Mass|fr|Proof en masse|de|Proof nach Masse"},
    {110, "bush|de|bush|kt|.b.bush.e.", "Bushels|fr|Boisseaux|de|Bushel|kt|bultusyeru"},
    {111, "Cuyd|fr|yd³|de|yd³|kt|.b.Cuyd.e.", "Cubic Yards|fr|Yards cubes|de|Kubikyard|kt|riltupouya-do"},
    {112, "Cuft|fr|ft³|de|ft³|kt|.b.Cuft.e.", "Cubic Feet|fr|Pieds cubes|de|Kubikfuß|kt|riltupoufwi-to"},
    {113, "CuIn|fr|in³|de|in³|kt|.b.CuIn.e.", "Cubic Inches|fr|Pouces cubes|de|Kubikzoll|kt|riltupouinnti"},
    {114, "in/s|de|in/s|kt|.b.in/s.e.", "Inches per Second|fr|Pouces par seconde|de|Zoll pro Sekunde|kt|innti/byou"},
    {115, "in/min|de|in/min|kt|.b.in/min.e.", "Inches per Minute|fr|Pouces par minute|de|Zoll pro Minute|kt|innti/hunn"},
    {116, "ft/min|de|ft/min|kt|.b.ft/min.e.", "Feet per Minute|fr|Pieds par minute|de|Fuß pro Minute|kt|fwi-to/hunn"},
    {117, "deg/s|fr|°/s|de|°/s|kt|.b.deg/s.e.", "Degrees per Second|fr|Degrés par seconde|de|Grad pro Sekunde|kt|do/byou"},
    {118, "rev/s|fr|tr/s|de|U/s|kt|.b.rev/s.e.", "Revolutions per Second|fr|Tours par seconde|de|Umdrehungen pro Sekunde|kt|kaitenn/byou"},
    {119, "rpm|fr|tr/min|de|U/min|kt|.b.rpm.e.", "Revolutions per Minute|fr|Tours par minute|de|Umdrehungen pro Minute|kt|kaitenn/hunn"},
    {120, "m/h|de|m/h|kt|.b.m/h.e.", "Meters per Hour|fr|Mètres par heure|de|Meter pro Stunde|kt|me-toru/zi"},
    {121, "NmlCum/h|fr|Nm³/h|de|Nm³/h|kt|.b.NmlCum/h.e.", "Normal Cubic Meters per Hour|fr|Mètres cubes normaux par heure|de|Normkubikmeter pro Stunde|kt|norumaruriltupoume-toru/zi"},
    {122, "NmlL/h|fr|Nl/h|de|Nl/h|kt|.b.NmlL/h.e.", "Normal Liters per Hour|fr|Litres normaux par heure|de|Normliter pro Stunde|kt|norumaruriltutoru/zi"},
    {123, "StdCuft/min|de|StdCuft/min|kt|.b.StdCuft/min.e.", "Standard Cubic Feet per Minute|fr|Pieds cubes standard par minute|de|Standardkubikfuß pro Minute|kt|hyouzyunnriltupoufwi-to/hunn"},
    {124, "bbl liq|de|bbl liq|kt|.b.bbl liq.e.", "Liquid Barrels|fr|Barils liquides|de|Flüssigkeitsbarrel|kt|ekitaibareru"},
    {125, "oz|de|oz|kt|.b.oz.e.", "Ounces|fr|Onces|de|Unzen|kt|onnsu"},
    {126, "ft lbf|de|ft lbf|kt|.b.ft lbf.e.", "Foot Pounds Force|fr|Pieds-livres force|kt|fwi-topondo"},
    {127, "kW|de|kW|kt|.b.kW.e.", "Kilowatts|fr|Kilowatts|de|Kilowatt|kt|kirowaltuto"},
    {128, "kW h|fr|kWh|de|kWh|kt|.b.kW h.e.", "Kilowatt Hours|fr|Kilowattheures|de|Kilowattstunden|kt|kirowaltutozi"},
    {129, "hp|de|hp|kt|.b.hp.e.", "Horsepower|fr|Chevaux-vapeur|de|Pferdestärken|kt|bariki"},
    {130, "Cuft/h|fr|ft³/h|de|ft³/h|kt|.b.Cuft/h.e.", "Cubic Feet per Hour|fr|Pieds cubes par heure|de|Kubikfuß pro Stunde|kt|riltupoufwi-to/zi"},
    {131, "Cum/min|fr|m³/min|de|m³/min|kt|.b.Cum/min.e.", "Cubic Meters per Minute|fr|Mètres cubes par minute|de|Kubikmeter pro Minute|kt|riltupoume-toru/hunn"},
    {132, "bbl/s|de|bbl/s|kt|.b.bbl/s.e.", "Barrels per Second|fr|Barils par seconde|de|Barrel pro Sekunde|kt|bareru/byou"},
    {133, "bbl/min|de|bbl/min|kt|.b.bbl/min.e.", "Barrels per Minute|fr|Barils par minute|de|Barrel pro Minute|kt|bareru/hunn"},
    {134, "bbl/h|de|bbl/h|kt|.b.bbl/h.e.", "Barrels per Hour|fr|Barils par heure|de|Barrel pro Stunde|kt|bareru/zi"},
    {135, "bbl/d|de|bbl/d|kt|.b.bbl/d.e.", "Barrels per Day|fr|Barils par jour|de|Barrel pro Tag|kt|bareru/niti"},
    {136, "gal/h|de|gal/h|kt|.b.gal/h.e.", "Gallons per Hour|fr|Gallons par heure|de|Gallonen pro Stunde|kt|garonn/zi"},
    {137, "ImpGal/s|de|ImpGal/s|kt|.b.ImpGal/s.e.", "Imperial Gallons per Second|fr|Gallons impériaux par seconde|de|Britische Gallonen pro Sekunde|kt|eikokugaronn/byou"},
    {138, "L/h|de|l/h|kt|.b.L/h.e.", "Liters per Hour|fr|Litres par heure|de|Liter pro Stunde|kt|riltutoru/zi"},
    {139, "ppm|de|ppm|kt|.b.ppm.e.", "Parts per Million|fr|Parties par million|de|Teile pro Million|kt|hyakumannbunnritu"},
    {140, "Mcal/h|de|Mcal/h|kt|.b.Mcal/h.e.", "Megacalories per Hour|fr|Mégacalories par heure|de|Megakalorien pro Stunde|kt|megakarori-/zi"},
    {141, "MJ/h|de|MJ/h|kt|.b.MJ/h.e.", "Megajoules per Hour|fr|Mégajoules par heure|de|Megajoule pro Stunde|kt|megazyu-ru/zi"},
    {142, "Btu/h|de|Btu/h|kt|.b.Btu/h.e.", "British Thermal Units per Hour|fr|BTU par heure|de|BTU pro Stunde|kt|.b.BTU.e./zi"},
    {143, "deg|fr|°|de|°|kt|.b.deg.e.", "Degrees|fr|Degrés|de|Grad|kt|do"},
    {144, "rad|de|rad|kt|.b.rad.e.", "Radians|fr|Radians|de|Radiant|kt|raziann"},
    {150, "% Stm Qual|de|% Stm Qual|kt|.b.% Stm Qual.e.", "Percent Steam Quality|fr|Pourcentage de titre de vapeur|de|Prozent Dampfgehalt"},
    {151, "ftin16|de|ftin16|kt|.b.ftin16.e.", "Feet in Sixteenths|fr|Pieds en seizièmes|de|Fuß in Sechzehnteln"},
    {152, "Cuft/lb|fr|ft³/lb|de|ft³/lb|kt|.b.Cuft/lb.e.", "Cubic Feet per Pound|fr|Pieds cubes par livre|de|Kubikfuß pro Pfund|kt|riltupoufwi-to/pondo"},
    {153, "pF|de|pF|kt|.b.pF.e.", "Picofarads|fr|Picofarads|de|Pikofarad|kt|pikofaraltudo"},
    {160, "% Plato|de|% Plato|kt|.b.% Plato.e.", "Percent Plato|fr|Pourcentage Plato|de|Prozent Plato"},
    {162, "Mcal|de|Mcal|kt|.b.Mcal.e.", "Megacalories|fr|Mégacalories|de|Megakalorien|kt|megakarori-"},
    {163, "kOhm|de|kOhm|kt|.b.kOhm.e.", "Kiloohms|fr|Kiloohms|de|Kiloohm|kt|kiroo-mu"},
    {164, "MJ|de|MJ|kt|.b.MJ.e.", "Megajoules|fr|Mégajoules|de|Megajoule|kt|megazyu-ru"},
    {165, "Btu|de|Btu|kt|.b.Btu.e.", "British Thermal Units|fr|Unités thermiques britanniques|de|Britische Wärmeeinheiten|kt|.b.BTU.e."},
    {166, "NmlCum|fr|Nm³|de|Nm³|kt|.b.NmlCum.e.", "Normal Cubic Meters|fr|Mètres cubes normaux|de|Normkubikmeter|kt|norumaruriltupoume-toru"},
    {167, "NmlL|fr|Nl|de|Nl|kt|.b.NmlL.e.", "Normal Liters|fr|Litres normaux|de|Normliter|kt|norumaruriltutoru"},
    {168, "StdCuft|de|StdCuft|kt|.b.StdCuft.e.", "Standard Cubic Feet|fr|Pieds cubes standard|de|Standardkubikfuß|kt|hyouzyunnriltupoufwi-to"},
    {235, "gal/d|de|gal/d|kt|.b.gal/d.e.", "Gallons per Day|fr|Gallons par jour|de|Gallonen pro Tag|kt|garonn/niti"},
    {236, "hL|de|hl|kt|.b.hL.e.", "Hectoliters|fr|Hectolitres|de|Hektoliter|kt|hekutoriltutoru"},
    {237, "MPa|de|MPa|kt|.b.MPa.e.", "Megapascals|fr|Mégapascals|de|Megapascal|kt|megapasukaru"},
    {238, "inH2O (4degC)|fr|inH2O (4 °C)|de|inH2O (4 °C)|kt|.b.inH2O (4degC).e.", "Inches of Water at 4 degC|fr|Pouces d'eau à 4 °C|de|Zoll Wassersäule bei 4 °C|kt|inntisuityuu (.b.4 degC.e.)"},
    {239, "mmH2O (4degC)|fr|mmH2O (4 °C)|de|mmH2O (4 °C)|kt|.b.mmH2O (4degC).e.", "Millimeters of Water at 4 degC|fr|Millimètres d'eau à 4 °C|de|Millimeter Wassersäule bei 4 °C|kt|mirime-torusuityuu (.b.4 degC.e.)"},
    {250, "Not used|fr|Non utilisé|de|Nicht verwendet|kt|siyousinai", ""},
    {251, "None|fr|Néant|de|Kein|kt|nasi", ""},
    {252, "Unknown|fr|Inconnu|de|Unbekannt|kt|mikakuninn", ""},
    {253, "Spcl|fr|Spécial|de|Sonder|kt|supesyaru", ""},
};

// Taken from the array itself rather than written out, so it follows any added row; the
// static_assert below still pins it at 165.
const std::size_t kHartUnitCodeCount = std::size(kHartUnitCodes);

namespace {

// Accepts exactly the listed code ranges. They hold 144 + 4 + 1 + 7 + 5 + 4 = 165 codes, the same
// as the row count, so strictly ascending rows that all pass this test must use each accepted code
// exactly once, with none left out and none repeated. For example, 149, 154, 161 and 240 fail,
// while 150 and 253 pass.
constexpr bool InTable(int code) {
  // Each clause is an inclusive range; 160 stands alone because 159 and 161 lie outside the table.
  return (code >= 1 && code <= 144) || (code >= 150 && code <= 153) || code == 160 ||
         (code >= 162 && code <= 168) || (code >= 235 && code <= 239) ||
         (code >= 250 && code <= 253);
}

// Walks the rows once, remembering the last code seen. Each row needs a code larger than the one
// before, so a duplicate or a swapped pair fails: rows 144 then 150 pass, 150 then 150 fails, 151
// then 150 fails. It also rejects a null or empty description and a null help, while an empty help
// is allowed.
constexpr bool CodesAscendAndBelong() {
  // 0 lies below the smallest allowed code, so it never blocks the first row.
  int previous = 0;
  for (const UnitCodeText& u : kHartUnitCodes) {
    // The comparison is <=, so equal codes count as out of order. InTable rejects gaps such as 145
    // to 149 that ascending order alone would let through.
    if (u.code <= previous || !InTable(u.code)) return false;
    // description[0] is read only after the null test, because || evaluates left to right. A null
    // description therefore returns false instead of dereferencing null during constant
    // evaluation. CountWithHelp reads help[0] with no null test of its own, so this is the check
    // that names a null help.
    if (u.description == nullptr || u.description[0] == '\0' || u.help == nullptr) return false;
    // Updated only after both tests pass; a failing row returns at once, so the first bad row ends
    // the walk.
    previous = u.code;
  }
  // Reached only when every row passed; an empty array would also reach it, but the size assert
  // rules that out.
  return true;
}

// Counts rows whose help holds any text by looking only at its first character, so a help of a
// single space would count as present.
constexpr std::size_t CountWithHelp() {
  std::size_t n = 0;
  for (const UnitCodeText& u : kHartUnitCodes) {
    // Reads help[0] directly: with a null help this is not a constant expression, and the last
    // static_assert fails to compile instead of reading null at run time.
    if (u.help[0] != '\0') ++n;
  }
  // For the current table, 165 rows minus the five empty helps (pH, 59, and codes 250 to 253)
  // gives 160.
  return n;
}

// Pins the row count; together with InTable's 165 accepted codes, this makes the set of codes
// complete.
static_assert(std::size(kHartUnitCodes) == 165, "the unit table holds 165 codes");
// Fails on the first row that is out of order, outside the ranges, or missing a text.
static_assert(CodesAscendAndBelong(), "unit codes ascend and belong to the table's ranges");
// Pins how many rows have help, so giving help to one of the five or dropping it from another must
// change this number.
static_assert(CountWithHelp() == 160, "160 unit codes carry a help text");

}  // namespace
}  // namespace dd
