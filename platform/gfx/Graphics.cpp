// Graphics layer.
