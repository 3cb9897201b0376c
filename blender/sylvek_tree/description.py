# The panel's fields, made from the module's own description: one Blender property per
# parameter, with its label, unit, range and group. The object's preset (a JSON string) holds
# the values; the properties show them, and writing one writes the preset.
import json
import math

import bpy

from . import space

# The module's units as Blender shows them. Lengths are held in the host's cm and shown in the
# scene's unit (metres); angles are radians in the host as in Blender.
_LENGTH = "cm"
_ANGLE = "deg"
_PERCENT = "%"
_TYPES = {"int32": "INT", "float": "FLOAT", "bool": "BOOL"}

_syncing = False  # set while the properties are written from the preset: no write-back


def editable(parameters):
    """The parameters the panel shows: the ones a user writes, of a type Blender can hold."""
    return [p for p in parameters
            if p["type"] in _TYPES and not p["read_only"]]


def groups(parameters):
    """[(group label, [parameter, ...]), ...] in the description's order."""
    ordered = {}
    for p in editable(parameters):
        ordered.setdefault(p.get("group_label") or p["group"], []).append(p)
    return list(ordered.items())


def _is_length(p):
    return p["unit"] == _LENGTH


def to_shown(p, value):
    """A preset value (a number, a bool or a string like "60deg") as the property holds it."""
    if isinstance(value, str):
        text = value.strip()
        value = math.radians(float(text[:-3])) if text.endswith("deg") else float(text)
    if p["type"] == "bool":
        return bool(value)
    if p["type"] == "int32":
        return int(value)
    return float(value) * space.METRES_PER_CM if _is_length(p) else float(value)


def to_preset(p, shown):
    """A property's value as the preset holds it."""
    if p["type"] == "bool":
        return bool(shown)
    if p["type"] == "int32":
        return int(shown)
    return float(shown) / space.METRES_PER_CM if _is_length(p) else float(shown)


def _on_change(identifier):
    def update(settings, context):
        if _syncing:
            return
        from . import rebuild
        p = by_identifier()[identifier]
        preset = read_preset(settings)
        value = to_preset(p, getattr(settings, identifier))
        preset.setdefault("parameters", {})[identifier] = value
        write_preset(settings, preset)
        rebuild.request(settings.id_data)
    return update


def _make_property(p):
    kind = _TYPES[p["type"]]
    name = p.get("label") or p["identifier"]
    description = f"{p['identifier']} (id {p['id']})"
    update = _on_change(p["identifier"])
    initial = p.get("initial")
    if kind == "BOOL":
        return bpy.props.BoolProperty(name=name, description=description,
                                      default=bool(initial) if initial is not None else False,
                                      update=update)
    limits = {}
    if p.get("min") is not None:
        limits["soft_min"] = to_shown(p, p["min"])
    if p.get("max") is not None:
        limits["soft_max"] = to_shown(p, p["max"])
    # Only soft limits: a value typed outside the range reaches the module, whose reason the
    # panel shows.
    if kind == "INT":
        subtype = "PERCENTAGE" if p["unit"] == _PERCENT else "NONE"
        return bpy.props.IntProperty(name=name, description=description, subtype=subtype,
                                     default=int(initial or 0), update=update, **limits)
    options = {"subtype": "NONE", "unit": "NONE"}
    if _is_length(p):
        options = {"subtype": "DISTANCE", "unit": "LENGTH"}
    elif p["unit"] == _ANGLE:
        options = {"subtype": "ANGLE", "unit": "ROTATION"}
    return bpy.props.FloatProperty(name=name, description=description,
                                   default=to_shown(p, initial or 0.0), update=update,
                                   precision=3, **options, **limits)


_parameters = []


def load(parameters):
    """Keeps the module's description for the panel and the preset conversions."""
    _parameters[:] = parameters


def parameters():
    return _parameters


def by_identifier():
    return {p["identifier"]: p for p in editable(_parameters)}


def annotations():
    """The settings' annotations: one property per editable parameter."""
    return {p["identifier"]: _make_property(p) for p in editable(_parameters)}


def read_preset(settings):
    """The object's preset as a dict ({"parameters": {...}}); empty for a new object."""
    try:
        preset = json.loads(settings.preset) if settings.preset else {}
    except json.JSONDecodeError:
        preset = {}
    return preset if isinstance(preset, dict) else {}


def write_preset(settings, preset):
    settings.preset = json.dumps(preset, sort_keys=True)


def show(settings, preset):
    """Writes the preset into the object: its JSON and the properties that show it (those the
    preset does not name show their initial value)."""
    global _syncing
    write_preset(settings, preset)
    values = preset.get("parameters", {})
    _syncing = True
    try:
        for identifier, p in by_identifier().items():
            value = values.get(identifier)
            setattr(settings, identifier, to_shown(p, value if value is not None else
                                                  (p.get("initial") or 0)))
    finally:
        _syncing = False
