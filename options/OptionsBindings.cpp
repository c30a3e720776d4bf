// The binding of the temperature, fan and voltage slots to sensors in the
// options dialog: beside every slot a list of every sensor of its kind the
// monitor can read (the hwmon chips and the chips of the other sensor
// sources) by its binding "name:label", stored in the OrderHwmon section. An
// empty entry leaves the slot to the running order; a binding typed by hand,
// or one whose sensor is not there now, is kept as it is.
#include <string>
#include <vector>

#include "options/OptionsBuild.h"
#include "readings/SensorCatalogue.h"

namespace cx {

namespace {

struct tBindingGroup {
    const char* group;  // "T", "F", "V": the slot letters, as the OrderHwmon keys have them
    tHwmonKind kind;
};
constexpr tBindingGroup kBindingGroups[] = {
    {"T", tHwmonKind::Temperature}, {"F", tHwmonKind::Fan}, {"V", tHwmonKind::Voltage}};

// The least width of the binding column in characters: the dialog must fit
// a small screen; given more room, the column takes it.
constexpr int kBindingColumnCharacters = 9;
constexpr int kBindingColumnWidth = 90;

std::string BindingComboName(const char* group, size_t slot) {
    return std::string("cmbBind") + group + std::to_string(slot + 1);
}

std::string BindingKey(const char* group, size_t slot) {
    return group + std::to_string(slot + 1);
}

}  // namespace

void TfrmOptions::AddSlotBindingColumn(const char* group, QGridLayout* grid, int firstRow) {
    const int column = grid->columnCount();
    if (firstRow > 0) {
        grid->addWidget(
            MakeLabel(QStringLiteral("lblBind") + QLatin1String(group), QStringLiteral("Sensor")),
            0, column, Qt::AlignLeft | Qt::AlignBottom);
    }
    for (size_t slot = 0; slot < kSensorSlots; ++slot) {
        auto* combo = Make<QComboBox>(QString::fromStdString(BindingComboName(group, slot)));
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        // The list that opens shows the bindings whole.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(kBindingColumnCharacters);
        combo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        combo->setMinimumWidth(kBindingColumnWidth);
        combo->setToolTip(QStringLiteral(
            "The sensor this slot shows, as chip name:label; empty: the next sensor in the "
            "running order"));
        grid->addWidget(combo, firstRow + static_cast<int>(slot), column);
    }
    grid->setColumnStretch(column, 1);
}

void TfrmOptions::RefreshBindingChoices() {
    const tSettings& s = m_context.settings;
    const std::vector<tCatalogueChip> catalogue =
        SensorCatalogue(m_context.reading.root, m_context.reading.rs.extraChips, s.OrderHwmon);
    for (const tBindingGroup& group : kBindingGroups) {
        const std::vector<std::string> choices = SlotBindingChoices(catalogue, group.kind);
        for (size_t slot = 0; slot < kSensorSlots; ++slot) {
            auto* combo = Control<QComboBox>(BindingComboName(group.group, slot));
            const QString text = combo->currentText();
            const QSignalBlocker blocker(combo);
            combo->clear();
            combo->addItem(QString());
            for (const std::string& choice : choices)
                combo->addItem(QString::fromStdString(choice));
            combo->setEditText(text);
        }
    }
}

void TfrmOptions::FillBindings() {
    const tHwmonBindings& bindings = m_context.settings.OrderHwmon;
    for (const tBindingGroup& group : kBindingGroups) {
        for (size_t slot = 0; slot < kSensorSlots; ++slot) {
            const auto found = bindings.find(BindingKey(group.group, slot));
            Control<QComboBox>(BindingComboName(group.group, slot))
                ->setEditText(found == bindings.end() ? QString()
                                                      : QString::fromStdString(found->second));
        }
    }
}

void TfrmOptions::ApplyBindings() {
    tHwmonBindings& bindings = m_context.settings.OrderHwmon;
    for (const tBindingGroup& group : kBindingGroups) {
        for (size_t slot = 0; slot < kSensorSlots; ++slot) {
            const std::string text = Control<QComboBox>(BindingComboName(group.group, slot))
                                         ->currentText()
                                         .trimmed()
                                         .toStdString();
            const std::string key = BindingKey(group.group, slot);
            if (text.empty())
                bindings.erase(key);
            else
                bindings[key] = text;
        }
    }
}

}  // namespace cx
