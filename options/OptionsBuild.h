#pragma once
// What the page builders of the options dialog share: making a control
// under its component name and the grid helpers that keep the pages aligned.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>

#include "options/OptionsDialog.h"

namespace cx {

template <typename T>
T* TfrmOptions::Make(const QString& name, QWidget* parent) {
    auto* control = new T(parent);
    control->setObjectName(name);
    m_controls[name.toStdString()] = control;
    return control;
}

// The room a slot's check box keeps for its live value, so the name fields of
// all rows line up whatever the values are.
inline constexpr int kSlotBoxWidth = 120;
// The width of a name field and of a colour swatch.
inline constexpr int kNameFieldWidth = 190;
// The name fields of the temperature, fan and voltage slots, narrower to
// leave room for the sensor each slot is bound to.
inline constexpr int kSensorNameFieldWidth = 150;
inline constexpr int kSwatchWidth = 44;
inline constexpr int kSwatchHeight = 20;

// A grid for label/field rows: labels in column 0, fields stretching.
QGridLayout* FormGrid(QWidget* parent);
// A component name with a slot number: "cbxT" and 3 give "cbxT3".
QString SlotName(const char* prefix, size_t slot);

}  // namespace cx
